// Cost of one XML-RPC call on a kept-alive loopback connection: our proxy
// calling a trivial handler of our server in the same process, against the
// same bytes bounced between two plain sockets (the transport alone).
// Reports calls per second and the 50th and 99th percentile latency.

#include "base/pot/PotArray.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPServer.h"
#include "net/iacrecords/IACExecError.h"
#include "net/rpc/XMLRPCHandler.h"
#include "net/rpc/XMLRPCProxy.h"
#include "sys/System.h"
#include "sys/loop/SysEvent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace quarn {
namespace {

using Clock = std::chrono::steady_clock;

// The handler echoes the call's first parameter: it looks up "Params" and returns element 0. A
// call with [1] therefore answers 1.
class PingService : public XMLRPCHandler {
public:
    Pot dispatchCall(const Pot& call) override { return call.at(Pot("Params")).at(std::size_t{0}); }
};

// Records each iteration's latency and reports the percentiles.
class Latencies {
public:
    // Samples are stored as microseconds in a double, so sub-microsecond differences survive.
    void add(Clock::duration d) { m_micros.push_back(std::chrono::duration<double, std::micro>(d).count()); }
    void report(benchmark::State& state)
    {
        if (m_micros.empty())
            return;
        // Sorting happens in place, so report is meant to be called once, after the timed loop.
        std::sort(m_micros.begin(), m_micros.end());
        // The index is truncated from q × (n − 1). With 1000 samples, p50 is index 499 (from
        // 499.5) and p99 is index 989 (from 989.01).
        auto at = [&](double q) { return m_micros[static_cast<std::size_t>(q * (m_micros.size() - 1))]; };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
        // kIsRate divides the sample count by the run's elapsed time. Since the benchmarks use
        // real time, that gives calls per wall-clock second.
        state.counters["calls/s"] =
            benchmark::Counter(static_cast<double>(m_micros.size()), benchmark::Counter::kIsRate);
    }

private:
    std::vector<double> m_micros;
};

void BM_XMLRPCCallKeepAlive(benchmark::State& state)
{
    HTTPServer server;
    server.addRequestHandler("/Ping", adoptRef(new PingService));
    // Port 0 lets the system choose one; the proxy reads it back through `server.port()`.
    if (!server.listen(0)) {
        state.SkipWithError("cannot listen");
        return;
    }
    XMLRPCProxy proxy("127.0.0.1", server.port());
    PotArray params;
    params.append(1);
    // This untimed first call opens the connection and checks the echo, so the loop measures only
    // kept-alive calls.
    if (proxy.call("/Ping", "ping", params) != Pot(1)) {
        state.SkipWithError("the first call failed");
        return;
    }
    Latencies latencies;
    for (auto _ : state) {
        auto start = Clock::now();
        Pot result = proxy.call("/Ping", "ping", params);
        latencies.add(Clock::now() - start);
        // A failed call comes back as an error record rather than a thrown exception, so the
        // result must be checked explicitly.
        if (IACExecError::isErrorRecord(result)) {
            state.SkipWithError("a call failed");
            break;
        }
    }
    latencies.report(state);
    // One connection for the warm-up and every timed call is what makes this a keep-alive
    // measurement; any other count marks the run as an error.
    if (server.connectionCount() != 1)
        state.SkipWithError("the connection was not kept alive");
}
// MinTime of two seconds gathers enough samples for a meaningful 99th percentile.
BENCHMARK(BM_XMLRPCCallKeepAlive)->UseRealTime()->MinTime(2.0);

// This returns a connected descriptor or −1. TCP_NODELAY keeps small writes from being held back
// by Nagle's algorithm.
int connected(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// recv may return fewer bytes than asked, so the loop continues until `count` bytes arrive. A
// return of 0 (peer closed) or an error gives false.
bool readExactly(int fd, char* into, std::size_t count)
{
    while (count > 0) {
        ssize_t n = ::recv(fd, into, count, 0);
        if (n <= 0)
            return false;
        into += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// The same request and response sizes as a call, over two plain blocking
// sockets in this thread: what the transport alone costs.
void BM_RawTcpRoundTrip(benchmark::State& state)
{
    // The address is left with port 0 so bind picks a free one; getsockname then fills in the
    // chosen port.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // connect can finish before accept because listen queued the connection in its backlog of one.
    int client = connected(ntohs(address.sin_port));
    int server = ::accept(listener, nullptr, nullptr);
    int on = 1;
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    const std::string request(340, 'q');
    const std::string response(250, 'r');
    // The buffer must hold the larger of the two messages, which is 340 bytes.
    std::string buffer(512, '\0');
    Latencies latencies;
    for (auto _ : state) {
        auto start = Clock::now();
        // The four steps run in order in one thread: client sends, server reads, server answers,
        // client reads. This relies on the loopback socket buffers accepting each message without
        // blocking.
        bool ok = ::send(client, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())
                  && readExactly(server, buffer.data(), request.size())
                  && ::send(server, response.data(), response.size(), 0) == static_cast<ssize_t>(response.size())
                  && readExactly(client, buffer.data(), response.size());
        // The latency is added before `ok` is checked, so a failing iteration's time is counted
        // too.
        latencies.add(Clock::now() - start);
        if (!ok) {
            state.SkipWithError("the transport failed");
            break;
        }
    }
    latencies.report(state);
    ::close(client);
    ::close(server);
    ::close(listener);
}
BENCHMARK(BM_RawTcpRoundTrip)->UseRealTime()->MinTime(2.0);

} // namespace
} // namespace quarn

BENCHMARK_MAIN();
