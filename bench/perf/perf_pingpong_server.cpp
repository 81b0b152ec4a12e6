// The physical floor of a call: a server that reads exactly REQUEST bytes
// and answers with exactly RESPONSE bytes in one send, on one connection.
// Prints its port on the first line of standard output, serves one client
// and ends when that client closes.
//
//   perf_pingpong_server REQUEST_BYTES RESPONSE_BYTES [CPU] [--per-connection | --poll]
//
// With --per-connection it answers one request on each accepted connection
// and closes it (the floor of a call without keep-alive), until it is ended.
// With --poll it waits in poll() before each read, over the connection and
// four idle pipes: the wait that any server built on an event loop pays
// once per call, with as many descriptors as the bridge watches while it
// serves (its wake-up pipe, standard input, the IDE connection, its
// listener).

#include "BenchSocket.h"

#include <fcntl.h>
#include <poll.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace quarn::bench;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REQUEST_BYTES RESPONSE_BYTES [CPU] [--per-connection | --poll]\n", argv[0]);
        return 2;
    }
    const std::string_view mode = argc > 4 ? argv[4] : "";
    const bool perConnection = mode == "--per-connection";
    const bool throughPoll = mode == "--poll";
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
    std::vector<pollfd> watched;
    if (throughPoll) {
        for (int i = 0; i < 4; ++i) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0)
                return 1;
            watched.push_back({ends[0], POLLIN, 0});
        }
        watched.push_back({fd, POLLIN, 0});
    }
    while ((!throughPoll || ::poll(watched.data(), watched.size(), -1) > 0)
           && recvExactly(fd, request.data(), request.size())) {
        if (!sendAll(fd, response.data(), response.size()))
            break;
    }
    ::close(fd);
    return 0;
}
