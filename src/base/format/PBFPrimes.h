#pragma once

#include <cstddef>

namespace quarn {

/// Bucket counts of the binary format's object tables.
namespace PBFPrimes {

/// The first prime of the table (31 ... 1048573) greater than `n`. Past the
/// table's end, a note goes to standard error and `n` itself is used.
std::size_t next(std::size_t n);

} // namespace PBFPrimes

} // namespace quarn
