#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// One command line from Emacs, taken apart: the command character, then
/// the fields of the rest of the line. Fields are separated by the
/// separator character; separators before, between and after fields are
/// skipped, so empty fields do not exist and a missing field moves the
/// later ones forward. Field 1 is the editor's current file, field 2 the
/// line of point, field 3 the selected text; absent fields are empty,
/// fields past the third are ignored.
///
/// Field 2 is not needed by the commands. quarn.el may write it as
/// "LINE:COLUMN", the place of the selection's name (our own addition, kept
/// for the IDE's "GetEditorPlace"); any other text there means no place.
struct QuarnEmacsCommandLine {
    char command = 0;
    std::string currentFile;
    std::string lineField;
    std::string selection;

    struct Place {
        std::uint32_t line = 0;
        std::uint32_t column = 0;
    };
    /// Field 2 as "LINE:COLUMN", both decimal and from 1 up to 2^31 - 1;
    /// nothing for anything else.
    std::optional<Place> place() const;

    /// Parses a line without its line end; an empty line gives command 0.
    static QuarnEmacsCommandLine parse(std::string_view line, char separator);
};

} // namespace quarn
