#pragma once

#include <string>
#include <string_view>

namespace quarn {

/// The string escapes of the text format.
///
/// The two directions are deliberately not exact inverses: a lone backslash
/// in front of a double quote or line feed is written as it stands, and
/// then reads back as the quote or line feed alone. Every other text
/// survives a write and a read.
namespace SiPOFEscape {

/// Appends `text` as it goes between the quotes of a written string: a line
/// feed or double quote gets a backslash in front; two backslashes become
/// four; a backslash at the end becomes two; a backslash before any other
/// character is kept, and that character is copied without escaping.
void escape(std::string_view text, std::string& out);

/// Appends the value of the raw text between a string's quotes: a backslash
/// before a line feed, double quote or backslash stands for that character;
/// a backslash at the very end stands for itself; a backslash before any
/// other character is kept together with it.
void unescape(std::string_view text, std::string& out);

} // namespace SiPOFEscape

} // namespace quarn
