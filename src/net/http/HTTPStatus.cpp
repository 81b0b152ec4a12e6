/*
 * Keeps the table of known statuses, sorted by code, with every text beginning with its
 * three-digit code and a blank. A compile-time check enforces both rules. find binary-searches the
 * table, and all exposes it whole. The named statuses are separate objects, so their addresses are
 * not the table's entries. 431 is named but absent from the table, so find(431) gives null.
 */
#include "net/http/HTTPStatus.h"

#include <algorithm>
#include <array>

namespace quarn {

namespace {

// Adding a status means raising 40 as well. With fewer initializers, the leftover entries get code
// 0 and empty text and fail the check below; with more, the code doesn't compile.
constexpr std::array<HTTPStatus, 40> Statuses{{
    {100, "100 Continue"},
    {101, "101 Switching Protocols"},
    {200, "200 OK"},
    {201, "201 Created"},
    {202, "202 Accepted"},
    {203, "203 Non Authoritative Information"},
    {204, "204 No Content"},
    {205, "205 Reset Content"},
    {206, "206 Partial Content"},
    {300, "300 Multiple Choices"},
    {301, "301 Moved Permanently"},
    {302, "302 Found"},
    {303, "303 See Other"},
    {304, "304 Not Modified"},
    {305, "305 Use Proxy"},
    {307, "307 Temporary Redirect"},
    {400, "400 Bad Request"},
    {401, "401 Unauthorized"},
    {402, "402 Payment Required"},
    {403, "403 Forbidden"},
    {404, "404 Not Found"},
    {405, "405 Method Not Allowed"},
    {406, "406 Not Acceptable"},
    {407, "407 Proxy Authentication Required"},
    {408, "408 Request Timeout"},
    {409, "409 Conflict"},
    {410, "410 Gone"},
    {411, "411 Length Required"},
    {412, "412 Precondition Failed"},
    {413, "413 Request Entity Too Large"},
    {414, "414 Request URI Too Long"},
    {415, "415 Unsupported Media Type"},
    {416, "416 Requested Range Not Satisfiable"},
    {417, "417 Expectation Failed"},
    {500, "500 Internal Server Error"},
    {501, "501 Not Implemented"},
    {502, "502 Bad Gateway"},
    {503, "503 Service Unavailable"},
    {504, "504 Gateway Timeout"},
    {505, "505 HTTP Version Not Supported"},
}};

constexpr bool textsStartWithTheirCode()
{
    for (const HTTPStatus& status : Statuses) {
        if (status.text.size() < 5 || status.text[3] != ' ')
            return false;
        // For example, "404 Not Found" gives 4*100 + 0*10 + 4 = 404, which must equal code.
        int digits = (status.text[0] - '0') * 100 + (status.text[1] - '0') * 10 + (status.text[2] - '0');
        if (digits != status.code)
            return false;
    }
    // Ascending order is what lets find use lower_bound.
    return std::is_sorted(Statuses.begin(), Statuses.end(),
                          [](const HTTPStatus& a, const HTTPStatus& b) { return a.code < b.code; });
}
static_assert(textsStartWithTheirCode(), "a status text must start with its code and a blank, in code order");

} // namespace

std::span<const HTTPStatus> HTTPStatus::all()
{
    return Statuses;
}

const HTTPStatus* HTTPStatus::find(int code)
{
    // Gives the first entry with code >= wanted; for example, 306 lands on 307, which the next
    // check rejects.
    auto it = std::lower_bound(Statuses.begin(), Statuses.end(), code,
                               [](const HTTPStatus& status, int wanted) { return status.code < wanted; });
    // Codes past the last entry, such as 600, also give null.
    if (it == Statuses.end() || it->code != code)
        return nullptr;
    return &*it;
}

const HTTPStatus HTTPStatus::Continue{100, "100 Continue"};
const HTTPStatus HTTPStatus::OK{200, "200 OK"};
const HTTPStatus HTTPStatus::Forbidden{403, "403 Forbidden"};
const HTTPStatus HTTPStatus::NotFound{404, "404 Not Found"};
const HTTPStatus HTTPStatus::RequestEntityTooLarge{413, "413 Request Entity Too Large"};
const HTTPStatus HTTPStatus::ExpectationFailed{417, "417 Expectation Failed"};
// Answered to a head over the size limit; not one of the table's statuses.
const HTTPStatus HTTPStatus::HeaderFieldsTooLarge{431, "431 Request Header Fields Too Large"};
const HTTPStatus HTTPStatus::NotImplemented{501, "501 Not Implemented"};
const HTTPStatus HTTPStatus::ServiceUnavailable{503, "503 Service Unavailable"};

} // namespace quarn
