/*
 * Tests ByteBuffer, a growable byte store with a length and a separate read position, and its use
 * as the ByteBuffer kind of Pot. Capacity grows by a fixed rounding table, and growing keeps bytes
 * up to the larger of length and position. Copies are deep. As a Pot, a buffer reads as base64
 * text in lines of 76 characters, and fromBase64 turns such text back into a buffer.
 */
#include "base/pot/ByteBuffer.h"
#include "base/pot/Pot.h"
#include "base/pot/PotString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

TEST(ByteBuffer, GrowRuleTable)
{
    // Pairs of requested size and expected capacity. Requests up to 256 round to 256, then to 512
    // and 1024 as shown, while 1025 jumps to 4096 and 4097 to 8192.
    const std::pair<size_t, size_t> cases[] = {
        {1, 256}, {256, 256}, {257, 512}, {1024, 1024}, {1025, 4096}, {4096, 4096}, {4097, 8192},
    };
    for (const auto& [needed, capacity] : cases) {
        EXPECT_EQ(ByteBuffer::roundedCapacity(needed), capacity) << needed;
        ByteBuffer buffer;
        // reserve on an empty buffer must reach the same capacity that roundedCapacity reports.
        buffer.reserve(needed);
        EXPECT_EQ(buffer.capacity(), capacity) << needed;
    }
}

TEST(ByteBuffer, GrowingKeepsBytesUpToLengthOrPosition)
{
    ByteBuffer buffer;
    buffer.append("hello", 5);
    // The read position 3 splits the text into "hel" already read and "lo" unread.
    buffer.setPosition(3);
    const char* before = buffer.data();
    buffer.append("!", 1);
    EXPECT_EQ(buffer.data(), before); // within capacity: no move
    // A request of 2000 rounds to 4096 and moves the bytes, which must keep "hello!" and the
    // position.
    buffer.reserve(2000);
    EXPECT_EQ(buffer.capacity(), 4096u);
    EXPECT_EQ(buffer.view(), "hello!");
    EXPECT_EQ(buffer.unread(), "lo!");

    // Bytes before a read position beyond the length survive too.
    ByteBuffer read;
    read.append("abcdef", 6);
    // The length drops to 2 while the position sits at 6, so growing must keep all six bytes
    // because the position reaches past the length.
    read.setLength(2);
    read.setPosition(6);
    read.reserve(5000);
    EXPECT_EQ(std::string(read.data(), 6), "abcdef");
    EXPECT_TRUE(read.unread().empty());
}

TEST(ByteBuffer, CopiesAreDeep)
{
    ByteBuffer original("abc", 3);
    ByteBuffer copy(original);
    copy.append("d", 1);
    EXPECT_EQ(original.view(), "abc");
    EXPECT_EQ(copy.view(), "abcd");
    ByteBuffer moved(std::move(copy));
    EXPECT_EQ(moved.view(), "abcd");
    // A moved-from buffer is left with length zero.
    EXPECT_EQ(copy.length(), 0u);
}

TEST(PotByteBuffer, HundredBytesGiveTwoBase64Lines)
{
    std::string bytes;
    // Multiplying by 7 spreads the 100 byte values; only the count matters for the line layout.
    for (int i = 0; i < 100; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    Pot value{ByteBuffer(bytes.data(), bytes.size())};
    std::string text = value.asString().str();
    size_t firstEnd = text.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    EXPECT_EQ(firstEnd, 76u);
    // Each base64 line carries 57 bytes as 76 characters. 100 bytes give one full line plus 43
    // bytes, which round up to 15 groups of 4, so 60 characters; with a newline after each line
    // that makes 138 in all.
    EXPECT_EQ(text.size(), 76u + 1 + 60 + 1);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n', firstEnd + 1), text.size() - 1);

    // Decoding the text must give back the same bytes and a Pot equal to the original.
    Pot back = Pot::fromBase64(text);
    ASSERT_EQ(back.kind(), PotKind::ByteBuffer);
    EXPECT_EQ(back.byteBuffer()->view(), bytes);
    EXPECT_EQ(back, value);
}

std::string repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(PotByteBuffer, Base64Table)
{
    // The empty buffer prints as empty text with no newline; one leftover byte pads with two '='
    // and two bytes with one.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "YQ==\n"},
        {std::string("\0\xff", 2), "AP8=\n"},
        // "xxx" is "eHh4"; 57 bytes fill exactly one line.
        {std::string(57, 'x'), repeated("eHh4", 19) + "\n"},
        {std::string(58, 'x'), repeated("eHh4", 19) + "\neA==\n"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Pot(ByteBuffer(bytes.data(), bytes.size())).asString(), std::string_view(text));
        // Each text must also decode back to its bytes.
        EXPECT_EQ(Pot::fromBase64(text).byteBuffer()->view(), bytes);
    }
    // Undecodable text keeps what was there: nothing.
    EXPECT_EQ(Pot::fromBase64("a").byteBuffer()->length(), 0u);
}

TEST(PotByteBuffer, WritesAreSharedButTheEmptyConstantIsNot)
{
    Pot empty(PotKind::ByteBuffer);
    Pot other(PotKind::ByteBuffer);
    // Pots made from the ByteBuffer kind share one constant object, so this write must leave that
    // constant first; other still reads size 0.
    empty.writableByteBuffer()->append("x", 1);
    EXPECT_EQ(empty.size(), 1u);
    EXPECT_EQ(other.size(), 0u);
    EXPECT_EQ(Pot(PotKind::ByteBuffer).size(), 0u);

    Pot copy(empty);
    // Once empty holds a buffer of its own, a copy's writable buffer is that same buffer, so the
    // append shows through empty.
    copy.writableByteBuffer()->append("y", 1);
    EXPECT_EQ(empty.byteBuffer()->view(), "xy");
    // Only ByteBuffer values give a writable buffer; an Int gives null.
    EXPECT_EQ(Pot(3).writableByteBuffer(), nullptr);
}

} // namespace
} // namespace quarn
