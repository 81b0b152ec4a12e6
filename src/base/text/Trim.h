#pragma once

#include <cstddef>
#include <string_view>

namespace quarn {

/// A space, tab, line feed or carriage return: the blanks that header
/// fields, XML-RPC texts and command lines are trimmed of. Other control
/// bytes (vertical tab, form feed, NUL) are no blanks.
constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Both scan by hand: the library's searches for any of a set of bytes
// (find_first_not_of() and the like) look each byte up in the set with a
// call of its own, and these run on every header line and XML text.

/// `text` without the blanks at its start and at its end.
constexpr std::string_view trim(std::string_view text)
{
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    std::size_t end = text.size();
    while (end > first && isBlank(text[end - 1]))
        --end;
    return text.substr(first, end - first);
}

/// `text` without the blanks at its end.
constexpr std::string_view trimEnd(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1]))
        --end;
    return text.substr(0, end);
}

} // namespace quarn
