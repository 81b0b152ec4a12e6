/*
 * next() scans the fixed ascending prime list for the first entry above n. Past the list's end,
 * callers must notice that the count did not grow, as PBFObjectTable::grow() does.
 */
#include "base/format/PBFPrimes.h"

#include <cstdio>

namespace quarn::PBFPrimes {

namespace {

constexpr std::size_t Primes[] = {
    31,   61,    97,    131,   151,   181,   223,   251,    509,    1021,   2039,   3067,   4093,
    8191, 16381, 32749, 49139, 65521, 81919, 98299, 131071, 262139, 393209, 524287, 786431, 1048573,
};

} // namespace

std::size_t next(std::size_t n)
{
    for (std::size_t prime : Primes) {
        if (prime > n)
            return prime;
    }
    std::fprintf(stderr, "[PBFTypesNextPrime] no more primes greater than %d\n", static_cast<int>(n));
    return n;
}

} // namespace quarn::PBFPrimes
