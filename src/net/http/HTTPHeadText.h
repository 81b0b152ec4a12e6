#pragma once

#include <cstddef>
#include <string_view>

namespace quarn {

/// The text rules of an HTTP head, apart from any connection and any table:
/// where a head ends in a receive buffer and what number a header's text
/// stands for. HTTPHeaderFields reads the lines of a head.
namespace HTTPHeadText {

/// Looks in `data[from, length)` for the empty line that ends a head: the
/// first offset i at which CR LF CR LF begins. Returns i, or -1.
long findEnd(const char* data, std::size_t from, std::size_t length);

/// The decimal value of a header text by the C library's atoi rules
/// (leading blanks, an optional sign, digits up to the first other byte),
/// clamped to the range of a 32-bit integer; 0 when there are no digits.
int decimalValue(std::string_view text);

} // namespace HTTPHeadText

} // namespace quarn
