// A stamping forwarder for the client-path measure: listens on 127.0.0.1,
// forwards every accepted connection's bytes both ways to 127.0.0.1:UPSTREAM
// and takes CLOCK_MONOTONIC as soon as a blocking read of the accepted side
// returns, that is when the first bytes of a request have arrived. With
// UPSTREAM 0 it forwards nowhere and only takes the stamps (a sink).
//
//   perf_stamp_proxy UPSTREAM_PORT [CPU]
//
// Prints its port on the first line of standard output, then one line per
// read of an accepted connection, written after the bytes were forwarded:
//
//   STAMP <monotonic ns> <connection number> <bytes> <first line, up to 60 chars>
//
// Each direction of each connection has its own thread blocked in recv, so
// no other work stands between the arrival and the stamp. The process is
// pinned to CPU when given; it ends when its standard input closes.

#include "BenchSocket.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using namespace quarn::bench;

namespace {

std::mutex outputLock;

void report(std::int64_t stamp, int connection, const char* data, ssize_t size)
{
    std::size_t shown = 0;
    while (shown < static_cast<std::size_t>(size) && shown < 60 && data[shown] != '\r' && data[shown] != '\n')
        ++shown;
    std::string text(data, shown);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    std::lock_guard<std::mutex> hold(outputLock);
    std::printf("STAMP %lld %d %zd %s\n", static_cast<long long>(stamp), connection, size, text.c_str());
    std::fflush(stdout);
}

// Bytes from the accepted side: stamped, then forwarded (when there is an
// upstream), then reported.
void fromClient(int client, int upstream, int connection)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        const std::int64_t stamp = nowNs();
        if (n <= 0)
            break;
        if (upstream >= 0 && !sendAll(upstream, buffer, static_cast<std::size_t>(n)))
            break;
        report(stamp, connection, buffer, n);
    }
    if (upstream >= 0)
        ::shutdown(upstream, SHUT_WR);
    ::shutdown(client, SHUT_RD);
}

void fromUpstream(int upstream, int client)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
        if (n <= 0 || !sendAll(client, buffer, static_cast<std::size_t>(n)))
            break;
    }
    ::shutdown(client, SHUT_WR);
}

void serve(int client, int upstreamPort, int connection)
{
    noDelay(client);
    int upstream = -1;
    if (upstreamPort > 0) {
        upstream = connectLoopback(upstreamPort);
        if (upstream < 0) {
            ::close(client);
            return;
        }
    }
    std::thread back;
    if (upstream >= 0)
        back = std::thread(fromUpstream, upstream, client);
    fromClient(client, upstream, connection);
    if (back.joinable())
        back.join();
    if (upstream >= 0)
        ::close(upstream);
    ::close(client);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s UPSTREAM_PORT [CPU]\n", argv[0]);
        return 2;
    }
    const int upstreamPort = std::atoi(argv[1]);
    pinToCpu(argc > 2 ? std::atoi(argv[2]) : -1);

    int port = 0;
    int listener = listenLoopback(port);
    if (listener < 0)
        return 1;
    std::printf("%d\n", port);
    std::fflush(stdout);

    // The end of standard input ends the process.
    std::thread([] {
        char c;
        while (::read(0, &c, 1) > 0) {}
        std::_Exit(0);
    }).detach();

    for (int connection = 1;; ++connection) {
        int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return 1;
        std::thread(serve, client, upstreamPort, connection).detach();
    }
}
