#pragma once

#include <span>

namespace quarn {

/// One browsing or retrieval command of the editor, as the IDE runs it: the
/// character the editor sends it by, the operation's name, the IDE action,
/// and whether the IDE first reads the editor's selection (the action
/// "UpdateSymbolSelection" before it). `what` completes "Quarn could not
/// ..." when the IDE refuses without a reason; a retrieval that worked
/// shows `confirmation`, a browsing command (null) shows its answer instead.
///
/// Adding a command is one row of the table in EditorCommand.cpp.
struct EditorCommand {
    char key;
    const char* name;
    const char* action;
    bool selectionFirst;
    const char* what;
    const char* confirmation;

    /// The command sent by `key`, or null.
    static const EditorCommand* find(char key);
    /// Every command, in the table's order.
    static std::span<const EditorCommand> all();
};

} // namespace quarn
