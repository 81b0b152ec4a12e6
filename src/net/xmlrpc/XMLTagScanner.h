#pragma once

#include <cstddef>
#include <string_view>

namespace quarn {

/// Finds the tags of an XML-RPC document exactly as a left-to-right search
/// for the regular expression Pattern would: "<", then as many slashes as
/// follow, then every byte up to the first ">" (no "<" in between).
///
/// Written out by hand because it runs for every tag of every document:
/// the general matcher needs about a hundred times as long per tag. The
/// tests and the XML-RPC fuzz target check it against the expression.
class XMLTagScanner {
public:
    /// GNU basic syntax: group 1 the slashes, group 2 the rest of the tag.
    static constexpr std::string_view Pattern = "<\\(/*\\)\\([^<>]*\\)>";

    struct Tag {
        std::size_t start = 0; // offset of "<"
        std::size_t end = 0;   // offset just past ">"
        std::string_view slashes;
        std::string_view name;
    };

    /// The first tag that starts at or after `from`; false when none does.
    static bool next(std::string_view text, std::size_t from, Tag& tag);
};

} // namespace quarn
