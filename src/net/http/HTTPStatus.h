#pragma once

#include <span>
#include <string_view>

namespace quarn {

/// A status of the HTTP layer: the code and its text. The text always begins
/// with the three digits of the code and one blank ("404 Not Found"), so the
/// reason phrase is the text from its fifth character on.
struct HTTPStatus {
    int code;
    std::string_view text;

    constexpr std::string_view reasonPhrase() const { return text.substr(4); }

    /// Every status this layer knows, in ascending order of code.
    static std::span<const HTTPStatus> all();
    /// The status of that code, or null when the code is not in the table.
    static const HTTPStatus* find(int code);

    static const HTTPStatus Continue;
    static const HTTPStatus OK;
    static const HTTPStatus Forbidden;
    static const HTTPStatus NotFound;
    static const HTTPStatus RequestEntityTooLarge;
    static const HTTPStatus ExpectationFailed;
    static const HTTPStatus HeaderFieldsTooLarge;
    static const HTTPStatus NotImplemented;
    static const HTTPStatus ServiceUnavailable;
};

} // namespace quarn
