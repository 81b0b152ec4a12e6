/*
 * Checks PBFInteger, which appends a signed 32-bit value to a byte string as a short run of bytes
 * and reads it back from a position it moves forward, and PBFPrimes::next, which chooses the next
 * size from a fixed table of primes. Each encoding is pinned byte for byte, and read must consume
 * exactly what append wrote.
 */
#include "base/format/PBFInteger.h"
#include "base/format/PBFPrimes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace quarn {
namespace {

struct IntegerCase {
    int32_t value;
    std::string bytes;
};

// Test names show the value encoded.
void PrintTo(const IntegerCase& c, std::ostream* os)
{
    *os << c.value;
}

class PBFIntegerCases : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(PBFIntegerCases, EncodesAndDecodes)
{
    const IntegerCase& row = GetParam();
    std::string bytes;
    PBFInteger::append(row.value, bytes);
    EXPECT_EQ(bytes, row.bytes) << row.value;
    // No encoding may hold a zero byte; the stream reader takes a zero where an item starts as the
    // end of the stream.
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << row.value;

    std::size_t position = 0;
    EXPECT_EQ(PBFInteger::read(bytes, position), row.value);
    EXPECT_EQ(position, bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, PBFIntegerCases,
    ::testing::Values(IntegerCase{0, "\x03"}, IntegerCase{1, "\x04\x01"}, IntegerCase{-1, "\x84\x01"},
                      IntegerCase{255, "\x04\xff"}, IntegerCase{256, "\x45\x02\x01"}, IntegerCase{257, "\x05\x01\x01"},
                      IntegerCase{65536, "\x46\x06\x01"}, IntegerCase{-256, "\xc5\x02\x01"},
                      IntegerCase{0x010001, "\x46\x02\x01\x01"}, IntegerCase{0x010100, "\x46\x04\x01\x01"},
                      IntegerCase{0x01000000, "\x47\x0e\x01"}, IntegerCase{0x01020304, "\x07\x01\x02\x03\x04"},
                      IntegerCase{0x01000004, "\x47\x06\x01\x04"}, IntegerCase{INT_MAX, "\x07\x7f\xff\xff\xff"},
                      IntegerCase{INT_MIN, "\xc7\x0e\x80"}));

TEST(PBFInteger, TruncatedItemReadsMissingBytesAsZero)
{
    // Only two of the bytes the tag calls for follow; the missing ones read as zero, giving
    // 0x01020000, and position stops at the end of the string.
    std::string bytes = "\x07\x01\x02";
    std::size_t position = 0;
    EXPECT_EQ(PBFInteger::read(bytes, position), 0x01020000);
    EXPECT_EQ(position, bytes.size());
}

TEST(PBFInteger, LongerTagsKeepTheLow32Bits)
{
    // Tag 0x0B announces eight magnitude bytes.
    std::string bytes = "\x0b\x11\x22\x33\x44\x01\x02\x03\x04";
    std::size_t position = 0;
    // The four high bytes, 11 22 33 44, are dropped.
    EXPECT_EQ(PBFInteger::read(bytes, position), 0x01020304);
    EXPECT_EQ(position, bytes.size());
}

TEST(PBFPrimes, NextIsTheFirstTablePrimeAbove)
{
    // next(n) gives the first table prime strictly above n, so next(31) is 61 rather than 31.
    // Above the last prime, 1048573, it prints this note and returns that prime again.
    EXPECT_EQ(PBFPrimes::next(0), 31u);
    EXPECT_EQ(PBFPrimes::next(31), 61u);
    EXPECT_EQ(PBFPrimes::next(4096), 8191u);
    EXPECT_EQ(PBFPrimes::next(1048572), 1048573u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PBFPrimes::next(1048573), 1048573u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[PBFTypesNextPrime] no more primes greater than 1048573\n");
}

} // namespace
} // namespace quarn
