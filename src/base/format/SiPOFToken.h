#pragma once

namespace quarn {

/// Token codes of the text format's scanner. Any other single character is
/// its own token, coded by its byte value (so "(" is 40 and ";" 59).
namespace SiPOFToken {
enum Code : int {
    End = 0,
    Nil = 1,
    Identifier = 2,
    String = 3,
    Integer = 4,
    Double = 5,
    Bool = 6,
    UnterminatedString = 7,
    Struct = 8,
    Array = 9,
    Define = 10,
    Import = 11,
};
} // namespace SiPOFToken

} // namespace quarn
