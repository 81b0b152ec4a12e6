// Latency of the event loop: from a byte written to a pipe or a socket to
// the handler of that descriptor running, and the cost of an empty pass.

#include <cstdint>
#include <memory>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "base/pot/ByteBuffer.h"
#include "sys/System.h"
#include "sys/loop/StdinHandler.h"
#include "sys/loop/SysEvent.h"
#include "sys/loop/SysLoop.h"
#include "sys/loop/WorkHandler.h"
#include "sys/net/TcpClient.h"
#include "sys/net/TcpServer.h"

namespace quarn {
namespace {

// Reads into a one-byte request and counts the pieces.
class ByteReader : public StdinHandler {
public:
    using StdinHandler::StdinHandler;
    void OnRead(ByteBuffer&) override { ++reads; }
    int reads = 0;
};

class ByteConnection : public TcpClient {
public:
    void OnRead(ByteBuffer&) override { ++reads; }
    int reads = 0;
};

class KeepingServer : public TcpServer {
public:
    TcpClient* createConnection() override
    {
        connection = std::make_unique<ByteConnection>();
        return connection.get();
    }
    std::unique_ptr<ByteConnection> connection;
};

// Runs passes until the handler has seen `count` pieces (each pass waits at
// most a second, so a lost byte ends the benchmark with an error).
template <typename Handler>
bool waitForReads(Handler& handler, int count, benchmark::State& state)
{
    for (int guard = 0; handler.reads < count; ++guard) {
        if (guard > 1000) {
            state.SkipWithError("byte never reached its handler");
            return false;
        }
        System().dispatch(EventSets::All, 1000);
    }
    return true;
}

void BM_PipeByteToHandler(benchmark::State& state)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    ByteReader reader(fds[0]);
    ByteBuffer buffer(256);
    const char byte = 'x';
    for (auto _ : state) {
        buffer.setPosition(0);
        reader.startRead(buffer);
        const int before = reader.reads;
        if (::write(fds[1], &byte, 1) != 1 || !waitForReads(reader, before + 1, state))
            break;
    }
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_PipeByteToHandler);

void BM_SocketByteToHandler(benchmark::State& state)
{
    KeepingServer server;
    if (!server.listen(0)) {
        state.SkipWithError("listen");
        return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("connect");
        ::close(fd);
        return;
    }
    for (int guard = 0; !server.connection && guard < 100; ++guard)
        System().dispatch(EventSets::All, 100);
    if (!server.connection) {
        state.SkipWithError("accept");
        ::close(fd);
        return;
    }
    ByteConnection& connection = *server.connection;
    ByteBuffer buffer(256);
    const char byte = 'x';
    for (auto _ : state) {
        buffer.setPosition(0);
        connection.startRead(buffer);
        const int before = connection.reads;
        if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1 || !waitForReads(connection, before + 1, state))
            break;
    }
    ::close(fd);
}
BENCHMARK(BM_SocketByteToHandler);

// A pass with one work handler that always asks again: the loop's own cost
// (work turns, an empty queue scan and a zero-timeout poll).
void BM_EmptyPassWithWork(benchmark::State& state)
{
    class Busy : public WorkHandler {
    public:
        void HandleEvent(const SysEvent&) override { Schedule(); }
    } busy;
    System().addWorkHandler(&busy);
    for (auto _ : state)
        System().dispatch(EventSets::All, -1);
}
BENCHMARK(BM_EmptyPassWithWork);

// A backlog of `range(0)` queued events taken oldest first, as passes take
// them after a burst: the time per event should not grow with the backlog.
void BM_TakeQueuedBacklog(benchmark::State& state)
{
    SysLoop& loop = SysLoop::instance();
    const std::int64_t backlog = state.range(0);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < backlog; ++i) {
            SysEvent event;
            event.type = SysMessage;
            loop.post(std::move(event));
        }
        for (std::int64_t i = 0; i < backlog; ++i)
            benchmark::DoNotOptimize(loop.takeEvent(SysMessage, 0).type);
    }
    state.SetItemsProcessed(state.iterations() * backlog);
}
BENCHMARK(BM_TakeQueuedBacklog)->Arg(16)->Arg(1024)->Arg(16384);

} // namespace
} // namespace quarn

BENCHMARK_MAIN();
