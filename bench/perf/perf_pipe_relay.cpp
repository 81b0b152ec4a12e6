// The floor of the client path: a process that reads its standard input and
// writes what it read to a socket at 127.0.0.1:PORT, nothing else. Measured
// through the stamping proxy like the bridge, it gives the time of a pipe
// write waking one process whose socket write wakes another.
//
//   perf_pipe_relay PORT [CPU]
//
// Prints "ready" once connected; ends at the end of standard input.

#include "BenchSocket.h"

#include <cstdlib>

using namespace quarn::bench;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [CPU]\n", argv[0]);
        return 2;
    }
    pinToCpu(argc > 2 ? std::atoi(argv[2]) : -1);
    int fd = connectLoopback(std::atoi(argv[1]));
    if (fd < 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0 || !sendAll(fd, buffer, static_cast<std::size_t>(n)))
            break;
    }
    ::close(fd);
    return 0;
}
