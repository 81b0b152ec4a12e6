/*
 * Holds the fixed table of the editor's browsing and retrieval commands and the two lookups over
 * it. find scans the rows in order for a key, and all hands out the whole table as a span. Callers
 * get pointers into this static array, which stay valid for the whole run.
 */
#include "editor/EditorCommand.h"

#include <algorithm>
#include <iterator>

namespace quarn {

namespace {

// All fifteen keys differ, and case matters, so 't' and 'T' are separate commands. Browsing rows
// read the selection first and have no confirmation; retrieval rows do neither.
constexpr EditorCommand Commands[] = {
    // key, name, IDE action, selection first, what, confirmation
    {'e', "editPartnerSymbol", "EditPartnerSymbolEE", true, "find the partner symbol", nullptr},
    {'s', "editBaseClass", "EditBaseClassEE", true, "find the base class", nullptr},
    {'m', "editOverridden", "EditOverriddenEE", true, "find the overridden method", nullptr},
    {'g', "editSymbol", "EditSymbolEE", true, "find the definition", nullptr},
    {'w', "browseClass", "BrowseClassEE", true, "browse the class", nullptr},
    {'t', "showClassHierarchy", "ShowClassHierarchyEE", true, "show the class hierarchy", nullptr},
    {'T', "showClassRelatives", "ShowClassRelativesEE", true, "show the class relatives", nullptr},
    {'x', "refersTo", "RefersToEE", true, "list what the symbol refers to", nullptr},
    {'X', "referedBy", "ReferedByEE", true, "list what refers to the symbol", nullptr},
    {'c', "refersToComponent", "RefersToComponentEE", true, "list what the component refers to", nullptr},
    {'C', "referedByComponent", "ReferedByComponentEE", true, "list what refers to the component", nullptr},
    {'r', "retrieveCurFile", "RetrieveCurFileEE", false, "retrieve the current file", "Retrieved the current file"},
    {'R', "retrieveMarkedProjs", "RetrieveMarkedProjsEE", false, "retrieve the marked projects",
     "Retrieved the marked projects"},
    {'P', "retrieveAll", "RetrieveAllEE", false, "retrieve all projects", "Retrieved all projects"},
    {'p', "retrieveCurProject", "RetrieveCurProjectEE", false, "retrieve the current project",
     "Retrieved the current project"},
};

} // namespace

const EditorCommand* EditorCommand::find(char key)
{
    // This is a linear scan that returns the first row with this key, so a second row with a
    // duplicate key could never be found.
    const auto found = std::find_if(std::begin(Commands), std::end(Commands),
                                    [key](const EditorCommand& command) { return command.key == key; });
    // The end iterator becomes null; a hit becomes a pointer into the static table.
    return found == std::end(Commands) ? nullptr : found;
}

std::span<const EditorCommand> EditorCommand::all()
{
    // The array converts to a span of all its rows in table order.
    return Commands;
}

} // namespace quarn
