#pragma once

#include <cstddef>
#include <string_view>

namespace quarn {

class Pot;

/// The text rules of an HTTP head, apart from any connection: where a head
/// ends in a receive buffer and how a head's text becomes the header
/// dictionary of a message.
namespace HTTPHeadText {

/// Looks in `data[from, length)` for the empty line that ends a head: the
/// first offset i at which CR LF CR LF begins. Returns i, or -1.
long findEnd(const char* data, std::size_t from, std::size_t length);

/// Parses a head (start line and header lines, without the empty line) into
/// `headers`, a dictionary. A status line ("HTTP/..." first) fills
/// "ProtocolVersion", "StatusCode" (an integer) and "ReasonPhrase" (its first
/// word only); any other start line fills "Method", "URI" and
/// "ProtocolVersion". Header names are stored trimmed and in lower case,
/// values trimmed with their case kept; a later header of the same name
/// replaces an earlier one; lines starting with a blank or tab continue the
/// line before; lines without a colon are dropped. Never fails.
void parse(std::string_view head, Pot& headers);

/// The decimal value of a header text by the C library's atoi rules
/// (leading blanks, an optional sign, digits up to the first other byte),
/// clamped to the range of a 32-bit integer; 0 when there are no digits.
int decimalValue(std::string_view text);

} // namespace HTTPHeadText

} // namespace quarn
