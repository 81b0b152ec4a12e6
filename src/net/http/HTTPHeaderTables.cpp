/*
 * Holds the fixed, ordered lists of header names that the head writer emits, both as views of
 * constant strings and as string values built once per process. The request and response lists
 * each end with the entity names, spliced in by one macro so that the three copies keep the same
 * names in the same order. The name functions return the arrays directly. Each key function builds
 * its vector on first call and never frees it.
 */
#include "net/http/HTTPHeaderTables.h"

#include "base/pot/Pot.h"

#include <array>
#include <string>
#include <vector>

namespace quarn::HTTPHeaderTables {

namespace {

constexpr std::array<std::string_view, 9> GeneralHeaders{
    "cache-control", "connection", "date", "pragma", "trailer", "transfer-encoding", "upgrade", "via", "warning",
};

// Expanded inside three initialisers and undefined once they are built; the array sizes must count
// these ten names, so 19 request names plus 10 give 29 and 9 response names plus 10 give 19.
#define QUARN_ENTITY_NAMES                                                                                \
    "allow", "content-encoding", "content-language", "content-length", "content-location", "content-md5", \
        "content-range", "content-type", "expires", "last-modified"

constexpr std::array<std::string_view, 10> EntityHeaders{QUARN_ENTITY_NAMES};

// "Authorization" is the one capitalised name: it is looked up and written
// with that spelling.
constexpr std::array<std::string_view, 29> RequestHeaders{
    "accept",
    "accept-charset",
    "accept-encoding",
    "accept-language",
    "Authorization",
    "expect",
    "from",
    "host",
    "if-match",
    "if-modified-since",
    "if-none-match",
    "if-range",
    "if-unmodified-since",
    "max-forwards",
    "proxy-authorization",
    "range",
    "referer",
    "te",
    "user-agent",
    QUARN_ENTITY_NAMES,
};

constexpr std::array<std::string_view, 19> ResponseHeaders{
    "accept-ranges", "age",    "etag", "location",         "proxy-authenticate",
    "retry-after",   "server", "vary", "www-authenticate", QUARN_ENTITY_NAMES,
};

#undef QUARN_ENTITY_NAMES

// Builds one value per name in the list's order, so index i of a key span matches index i of the
// name span; the std::string copy hands the constructor a NUL-terminated text, which a string_view
// does not guarantee.
std::vector<Pot> keysOf(std::span<const std::string_view> names)
{
    std::vector<Pot> keys;
    keys.reserve(names.size());
    for (std::string_view name : names)
        keys.emplace_back(std::string(name).c_str());
    return keys;
}

} // namespace

std::span<const std::string_view> generalNames()
{
    return GeneralHeaders;
}
std::span<const std::string_view> requestNames()
{
    return RequestHeaders;
}
std::span<const std::string_view> responseNames()
{
    return ResponseHeaders;
}
std::span<const std::string_view> entityNames()
{
    return EntityHeaders;
}

// The key values live as long as the process: they are interpreter strings
// and must not be released after the interpreter is gone.
std::span<const Pot> generalKeys()
{
    // Function-local static initialisation runs once, even with concurrent first callers; the
    // vector is never deleted, so no destructor touches the values at exit.
    static const auto* keys = new std::vector<Pot>(keysOf(GeneralHeaders));
    return *keys;
}

std::span<const Pot> requestKeys()
{
    static const auto* keys = new std::vector<Pot>(keysOf(RequestHeaders));
    return *keys;
}

std::span<const Pot> responseKeys()
{
    static const auto* keys = new std::vector<Pot>(keysOf(ResponseHeaders));
    return *keys;
}

} // namespace quarn::HTTPHeaderTables
