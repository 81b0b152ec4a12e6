/*
 * Splits one Emacs command line into its command character and up to three non-empty fields, and
 * reads the second field as a line and column. parse() fills the fields in order; place() only
 * reads the lineField that parse() stored.
 */
#include "app/emacs/QuarnEmacsCommandLine.h"

#include <charconv>
#include <limits>

namespace quarn {

namespace {

// A whole decimal number from 1 to the largest value the IDE's integers
// hold; nothing for a sign, a space, leading text or trailing text.
std::optional<std::uint32_t> positiveNumber(std::string_view text)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars rejects a sign or leading space, and "12x" stops at the 'x', so the end check
    // turns trailing text into nothing. A number too big for 32 bits also fails here.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // The upper bound is the largest signed 32-bit value, so "2147483648" gives nothing even
    // though it fits in the unsigned value.
    if (value == 0 || value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QuarnEmacsCommandLine::Place> QuarnEmacsCommandLine::place() const
{
    const std::string_view field = lineField;
    // Only the first colon splits: "3:4:5" gives column text "4:5", which fails, so there is no
    // place.
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto line = positiveNumber(field.substr(0, colon));
    const auto column = positiveNumber(field.substr(colon + 1));
    if (!line || !column)
        return std::nullopt;
    return Place{*line, *column};
}

QuarnEmacsCommandLine QuarnEmacsCommandLine::parse(std::string_view line, char separator)
{
    QuarnEmacsCommandLine parsed;
    if (line.empty())
        return parsed;
    parsed.command = line.front();
    std::string* fields[] = {&parsed.currentFile, &parsed.lineField, &parsed.selection};
    std::size_t field = 0;
    std::size_t position = 1;
    // A zero-length piece does not advance `field`, so empty fields vanish. With separator '|',
    // "C|f||3:1|" gives command 'C', currentFile "f" and lineField "3:1". The trailing separator
    // sets position to the line's size, which ends the loop.
    while (field < 3 && position < line.size()) {
        const std::size_t end = line.find(separator, position);
        const std::size_t length = (end == std::string_view::npos ? line.size() : end) - position;
        if (length > 0)
            fields[field++]->assign(line.substr(position, length));
        if (end == std::string_view::npos)
            break;
        position = end + 1;
    }
    return parsed;
}

} // namespace quarn
