// The physical floor of a call: a server that reads exactly REQUEST bytes
// and answers with exactly RESPONSE bytes in one send, on one connection.
// Prints its port on the first line of standard output, serves one client
// and ends when that client closes.
//
//   perf_pingpong_server REQUEST_BYTES RESPONSE_BYTES [CPU] [--per-connection]
//
// With --per-connection it answers one request on each accepted connection
// and closes it (the floor of a call without keep-alive), until it is ended.

#include "BenchSocket.h"

#include <cstdlib>
#include <string>
#include <string_view>

using namespace quarn::bench;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REQUEST_BYTES RESPONSE_BYTES [CPU] [--per-connection]\n", argv[0]);
        return 2;
    }
    const bool perConnection = argc > 4 && std::string_view(argv[4]) == "--per-connection";
    const long requestBytes = std::atol(argv[1]);
    const long responseBytes = std::atol(argv[2]);
    if (requestBytes <= 0 || responseBytes <= 0)
        return 2;
    pinToCpu(argc > 3 ? std::atoi(argv[3]) : -1);

    int port = 0;
    int listener = listenLoopback(port);
    if (listener < 0)
        return 1;
    std::printf("%d\n", port);
    std::fflush(stdout);

    std::string request(static_cast<std::size_t>(requestBytes), '\0');
    const std::string response(static_cast<std::size_t>(responseBytes), 'r');
    if (perConnection) {
        for (;;) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return 1;
            noDelay(fd);
            if (recvExactly(fd, request.data(), request.size()))
                sendAll(fd, response.data(), response.size());
            ::close(fd);
        }
    }
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (fd < 0)
        return 1;
    noDelay(fd);
    while (recvExactly(fd, request.data(), request.size())) {
        if (!sendAll(fd, response.data(), response.size()))
            break;
    }
    ::close(fd);
    return 0;
}
