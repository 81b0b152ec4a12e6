/*
 * Tests QuarnEmacsLineBuffer, which turns chunks of input into complete lines. Each case is fed
 * whole and then byte by byte and must give the same lines, which covers line ends split across
 * reads. An unfinished tail waits for the next chunk or for finish(), and a line longer than
 * MaxLineLength is dropped.
 */
#include "app/emacs/QuarnEmacsLineBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

using Lines = std::vector<std::string>;

Lines feedWhole(const std::string& input)
{
    QuarnEmacsLineBuffer buffer;
    return buffer.feed(input);
}

Lines feedByteByByte(const std::string& input)
{
    QuarnEmacsLineBuffer buffer;
    Lines lines;
    for (char c : input) {
        // A one-byte feed may return no line or several, and they are gathered in order.
        for (std::string& line : buffer.feed(std::string_view(&c, 1)))
            lines.push_back(std::move(line));
    }
    return lines;
}

TEST(QuarnEmacsLineBufferTest, LinesEndAtLineEndsWhereverReadsEnd)
{
    struct Row {
        const char* label;
        std::string input;
        Lines lines;
    };
    // CR and LF each end a line, and the empty lines between them are not returned. Trailing
    // spaces and tabs are cut while leading ones stay, and a NUL ends the line's text, dropping
    // everything up to the line end.
    const Row rows[] = {
        {"one line", "g a.c 1 Sym\n", {"g a.c 1 Sym"}},
        {"two lines in one chunk", "r a.c\nq a.c\n", {"r a.c", "q a.c"}},
        {"CR LF and runs of line ends", "a\r\n\r\n\nb\rc\n", {"a", "b", "c"}},
        {"trailing blanks go", "g a.c 1 Sym \t \n", {"g a.c 1 Sym"}},
        {"leading blanks stay", "  g\n", {"  g"}},
        {"only blanks and line ends", "\n\r \t\n  \r\n", {}},
        {"no line end yet", "g a.c", {}},
        {"a NUL ends the line's text", std::string("g a\0junk\nq\n", 11), {"g a", "q"}},
        {"a NUL first", std::string("\0g\nq\n", 5), {"q"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(feedWhole(row.input), row.lines);
        EXPECT_EQ(feedByteByByte(row.input), row.lines);
    }
}

TEST(QuarnEmacsLineBufferTest, ATailIsJoinedWithTheNextChunk)
{
    QuarnEmacsLineBuffer buffer;
    EXPECT_EQ(buffer.feed("g a.c 1 Sy"), Lines{});
    // The ten bytes without a line end are held until the next chunk completes them. finish() then
    // returns the leftover tail once, and empty after that.
    EXPECT_EQ(buffer.pendingLength(), 10u);
    EXPECT_EQ(buffer.feed("m\nq"), Lines{"g a.c 1 Sym"});
    EXPECT_EQ(buffer.finish(), "q");
    EXPECT_EQ(buffer.finish(), "");
}

TEST(QuarnEmacsLineBufferTest, AnOverlongLineIsDroppedWhole)
{
    QuarnEmacsLineBuffer buffer;
    const std::string piece(64 * 1024, 'x');
    // Pieces of 64 KiB are fed until more than MaxLineLength bytes have gone in. No line comes
    // out, the held text stays within the limit, and the rest up to the next line end is thrown
    // away with it.
    for (std::size_t sent = 0; sent <= QuarnEmacsLineBuffer::MaxLineLength; sent += piece.size())
        EXPECT_EQ(buffer.feed(piece), Lines{});
    EXPECT_LE(buffer.pendingLength(), QuarnEmacsLineBuffer::MaxLineLength);
    EXPECT_EQ(buffer.feed("tail of it\ng a\n"), Lines{"g a"});
    EXPECT_EQ(buffer.pendingLength(), 0u);

    // Right at the limit a line still counts.
    const std::string longest = "g" + std::string(QuarnEmacsLineBuffer::MaxLineLength - 1, 'y');
    // A line of exactly MaxLineLength bytes is still returned whole.
    Lines lines = buffer.feed(longest + "\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), QuarnEmacsLineBuffer::MaxLineLength);
}

} // namespace
} // namespace quarn
