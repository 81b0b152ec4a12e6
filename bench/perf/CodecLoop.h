#pragma once

// The common frame of the codec drivers: one operation on one document,
// repeated either a given number of times (for instruction counts, where
// two counts are subtracted so that start-up cancels out) or for a given
// time (for throughput). Prints one JSON line.

#include "BenchSocket.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace quarn::bench {

/// argv: OP DOCUMENT_FILE (--iterations N | --seconds S)
/// `prepare` gets the operation and the document and returns the work of
/// one iteration, or an empty function for an unknown operation.
inline int
runCodecLoop(int argc, char** argv,
             const std::function<std::function<std::size_t()>(const std::string&, const std::string&)>& prepare)
{
    if (argc != 5 || (std::strcmp(argv[3], "--iterations") != 0 && std::strcmp(argv[3], "--seconds") != 0)) {
        std::fprintf(stderr, "usage: %s decode|encode DOCUMENT (--iterations N | --seconds S)\n", argv[0]);
        return 2;
    }
    std::string document;
    if (!readFile(argv[2], document) || document.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    std::function<std::size_t()> work = prepare(argv[1], document);
    if (!work) {
        std::fprintf(stderr, "cannot %s this document\n", argv[1]);
        return 2;
    }
    // A checksum of the results keeps the work from being optimised away
    // and shows that every iteration produced something.
    std::size_t check = 0;
    long iterations = 0;
    const std::int64_t start = nowNs();
    if (std::strcmp(argv[3], "--iterations") == 0) {
        const long count = std::atol(argv[4]);
        for (; iterations < count; ++iterations)
            check += work();
    } else {
        const std::int64_t limit = start + static_cast<std::int64_t>(std::atof(argv[4]) * 1e9);
        do {
            for (int i = 0; i < 16; ++i, ++iterations)
                check += work();
        } while (nowNs() < limit);
    }
    const double seconds = static_cast<double>(nowNs() - start) / 1e9;
    const double perIteration = iterations > 0 ? seconds / static_cast<double>(iterations) : 0.0;
    std::printf("{\"iterations\": %ld, \"seconds\": %.6f, \"ns_per_doc\": %.1f, \"mb_per_s\": %.2f, "
                "\"document_bytes\": %zu, \"check\": %zu}\n",
                iterations, seconds, perIteration * 1e9,
                perIteration > 0 ? static_cast<double>(document.size()) / perIteration / 1e6 : 0.0, document.size(),
                check);
    return check == 0 && iterations > 0 ? 1 : 0;
}

} // namespace quarn::bench
