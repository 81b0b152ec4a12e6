#pragma once

#include <string>
#include <string_view>

namespace quarn {

/// One command line from Emacs, taken apart: the command character, then
/// the fields of the rest of the line. Fields are separated by the
/// separator character; separators before, between and after fields are
/// skipped, so empty fields do not exist and a missing field moves the
/// later ones forward. Field 1 is the editor's current file, field 2 is not
/// used, field 3 the selected text; absent fields are empty, fields past
/// the third are ignored.
struct QuarnEmacsCommandLine {
    char command = 0;
    std::string currentFile;
    std::string ignored;
    std::string selection;

    /// Parses a line without its line end; an empty line gives command 0.
    static QuarnEmacsCommandLine parse(std::string_view line, char separator);
};

} // namespace quarn
