/*
 * Splits a property key into its parts at runs of colons, dropping empty parts.
 */
#include "services/properties/PropertyKey.h"

namespace quarn {

std::vector<std::string> PropertyKey::split(std::string_view key)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    // Each round skips colons from pos, then takes text up to the next colon: "::env::HOME" gives
    // "env" (2 to 5), then "HOME" (7 to 11); trailing colons end the loop.
    while (pos < key.size()) {
        size_t start = key.find_first_not_of(':', pos);
        if (start == std::string_view::npos)
            break;
        size_t end = key.find(':', start);
        if (end == std::string_view::npos)
            end = key.size();
        parts.emplace_back(key.substr(start, end - start));
        pos = end;
    }
    return parts;
}

} // namespace quarn
