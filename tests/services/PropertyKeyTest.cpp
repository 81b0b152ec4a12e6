/*
 * Checks PropertyKey::split() on a table of keys: any run of colons separates parts and empty
 * parts are dropped, so a key made only of colons gives no parts, while spaces stay inside a part.
 */
#include "services/properties/PropertyKey.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(PropertyKeyTest, SplitsAtRunsOfColonsAndDropsEmptyParts)
{
    using Parts = std::vector<std::string>;
    struct Case {
        const char* key;
        Parts parts;
    };
    const Case cases[] = {
        {"env::HOME", {"env", "HOME"}},
        {"env:HOME", {"env", "HOME"}},
        {"::env::HOME", {"env", "HOME"}},
        {"env::HOME::", {"env", "HOME"}},
        {"env:::::HOME", {"env", "HOME"}},
        {"os", {"os"}},
        {"a::b::c", {"a", "b", "c"}},
        {"", {}},
        {":::", {}},
        {"quarn::user Server", {"quarn", "user Server"}}, // only colons separate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(PropertyKey::split(c.key), c.parts);
    }
}

} // namespace
} // namespace quarn
