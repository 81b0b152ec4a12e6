/*
 * Checks XMLTagScanner::next against the regular expression XMLTagScanner::Pattern. Both are run
 * over the same texts, each find is rendered as "start-end slashes|name", and the two lists must
 * be equal. The texts are fixed edge cases, including zero bytes and unclosed tags, plus seeded
 * random strings over tag characters. A last test checks that scanning starts at the given offset.
 */
#include "net/xmlrpc/XMLTagScanner.h"

#include "base/regex/RExp.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quarn {
namespace {

// "start-end slashes|name" for each tag, found one after the other.
std::vector<std::string> scannerTags(std::string_view text)
{
    // Each search resumes at the end of the previous tag, the same way patternTags resumes after
    // its match.
    std::vector<std::string> tags;
    XMLTagScanner::Tag tag;
    std::size_t position = 0;
    while (XMLTagScanner::next(text, position, tag)) {
        tags.push_back(std::to_string(tag.start) + "-" + std::to_string(tag.end) + " " + std::string(tag.slashes) + "|"
                       + std::string(tag.name));
        position = tag.end;
    }
    return tags;
}

// Group 1 of the pattern is taken as the slashes and group 2 as the name, to match the scanner's
// fields.
std::vector<std::string> patternTags(std::string_view text)
{
    RExp pattern(XMLTagScanner::Pattern);
    EXPECT_TRUE(pattern.isValid()) << pattern.errorText();
    std::vector<std::string> tags;
    std::size_t position = 0;
    while (pattern.search(text, position) >= 0) {
        tags.push_back(std::to_string(pattern.matchStart()) + "-" + std::to_string(pattern.matchEnd()) + " "
                       + std::string(pattern.group(text, 1)) + "|" + std::string(pattern.group(text, 2)));
        // The match end is converted to size_t to serve as the next search offset.
        position = static_cast<std::size_t>(pattern.matchEnd());
    }
    return tags;
}

TEST(XMLTagScanner, FindsWhatThePatternFinds)
{
    const std::string texts[] = {
        "",
        "no tags",
        "<a>",
        "<a>x</a>",
        "<<a>>",
        "<//a/b>",
        "</>",
        "<>",
        "<a<b>",
        "<a\n b=\"1\">",
        "< a >",
        "x<",
        "<a",
        "a>b<c>d",
        "<?xml version=\"1.0\"?><methodCall/>",
        std::string("<a\0b>\0<\0/>", 10),
        "<value><string>a&lt;b</string></value>",
    };
    // Equal lists mean the same tags at the same offsets with the same slashes and names.
    for (const std::string& text : texts)
        EXPECT_EQ(scannerTags(text), patternTags(text)) << text;
}

TEST(XMLTagScanner, AgreesWithThePatternOnRandomTexts)
{
    // Texts over the bytes that matter to a tag, long enough to hold several.
    const char alphabet[] = {'<', '>', '/', 'a', ' ', '\n', '\0', '?'};
    // A fixed seed makes every run produce the same 3000 texts, so a failure can be repeated.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    // Texts run from 0 to 40 bytes, which includes the empty text.
    std::uniform_int_distribution<std::size_t> length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::size_t i = length(random); i > 0; --i)
            text += alphabet[pick(random)];
        // ASSERT stops at the first disagreement, and the round number identifies the failing
        // text.
        ASSERT_EQ(scannerTags(text), patternTags(text)) << "round " << round;
    }
}

TEST(XMLTagScanner, StartsAtTheGivenOffset)
{
    XMLTagScanner::Tag tag;
    // Offset 1 lies inside "<a>", so the first tag found is "<b>" at offset 3.
    ASSERT_TRUE(XMLTagScanner::next("<a><b>", 1, tag));
    EXPECT_EQ(tag.start, 3u);
    EXPECT_EQ(tag.name, "b");
    // Offset 6 is the end of the text, and offset 99 is past it; neither finds a tag.
    EXPECT_FALSE(XMLTagScanner::next("<a><b>", 6, tag));
    EXPECT_FALSE(XMLTagScanner::next("<a>", 99, tag));
}

} // namespace
} // namespace quarn
