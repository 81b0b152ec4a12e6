#include "base/pot/Pot.h"
#include "base/pot/PotString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

// Short texts of one length that differ only late, with high bytes and NUL:
// values made from them, again and again and interleaved with thousands of
// others (so that recently made strings are reused and replaced), each
// read back exactly as made.
std::vector<std::string> manyShortTexts()
{
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::string text = "content-length:" + std::to_string(i);
        text.push_back(static_cast<char>(i % 256));
        texts.push_back(text);
        texts.push_back(std::string("\0\xff", 2) + std::to_string(i * 7));
    }
    // Near and past the longest text that is kept for reuse.
    for (std::size_t length = 40; length < 60; ++length)
        texts.push_back(std::string(length, 'x'));
    return texts;
}

TEST(PotRecentStrings, EveryTextReadsBackExactlyWhenMadeRepeatedly)
{
    const std::vector<std::string> texts = manyShortTexts();
    for (int round = 0; round < 3; ++round) {
        for (const std::string& text : texts) {
            Pot value(text);
            ASSERT_EQ(value.kind(), PotKind::String);
            ASSERT_EQ(value.asString().view(), text) << "round " << round;
        }
    }
}

TEST(PotRecentStrings, ValuesOfTheSameTextStayEqualAcrossReplacements)
{
    const std::vector<std::string> texts = manyShortTexts();
    std::vector<Pot> first;
    for (const std::string& text : texts)
        first.emplace_back(text);
    // Made again after every other text has had its turn.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Pot again(texts[i]);
        EXPECT_EQ(again, first[i]) << i;
        if (i + 1 < texts.size()) {
            EXPECT_NE(again, first[i + 1]) << i;
        }
    }
}

} // namespace
} // namespace quarn
