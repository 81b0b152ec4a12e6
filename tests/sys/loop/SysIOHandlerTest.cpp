/*
 * Exercises SysIOHandler reading and writing on pipes, driven by the loop that LoopTest provides.
 * PipeReader and PipeWriter count the handler's hooks, while Recorder, attached as an observer,
 * logs the kind and bytes of each SysIOHandlerNotification. Tests either start a request with
 * startRead or startWrite and run the loop with runUntil, or call the synchronous Read and Write.
 * They then compare hook positions, notification payloads, and whether readBuffer or writeBuffer
 * still holds the request.
 */
#include "sys/loop/SysIOHandler.h"

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LoopTestSupport.h"
#include "base/pot/ByteBuffer.h"
#include "sys/loop/StdinHandler.h"
#include "sys/loop/SysFdChannel.h"
#include "sys/loop/SysIOHandlerNotification.h"

namespace quarn {
namespace {

using testsupport::LoopTest;
using testsupport::Pipe;

// Records its hooks, and the notifications it sends through an observer.
class Recorder : public Object {
public:
    // Notifications of other types are ignored; for I/O ones it logs the kind and the buffer's
    // bytes from data() for length(), or "-" when the notification carries no buffer.
    void update(const NotificationObject& notification) override
    {
        const auto* io = dynamic_cast<const SysIOHandlerNotification*>(&notification);
        if (!io)
            return;
        kinds.push_back(io->kind());
        const ByteBuffer* bytes = io->buffer();
        payloads.push_back(bytes ? std::string(bytes->data(), bytes->length()) : std::string("-"));
    }
    std::vector<int> kinds;
    std::vector<std::string> payloads;
};

class PipeReader : public StdinHandler {
public:
    using StdinHandler::StdinHandler;
    void OnInput() override { ++inputs; }
    // Records the buffer position at each read piece, which is the count of bytes the request
    // holds so far: 3 and then 6 for two three-byte writes.
    void OnRead(ByteBuffer& buffer) override { reads.push_back(buffer.position()); }
    void OnEnd() override { ++ends; }
    int inputs = 0;
    int ends = 0;
    std::vector<std::size_t> reads;
};

// A handler on the write end of a pipe.
class PipeWriter : public SysIOHandler {
public:
    // The channel is given -1 and the write end; the tests later close the write end themselves
    // through channel()->writeFd().
    explicit PipeWriter(int fd) { setChannel(std::make_unique<SysFdChannel>(-1, fd)); }
    void OnWritten(ByteBuffer& buffer) override { written.push_back(buffer.position()); }
    void OnClosed() override { ++closes; }
    std::vector<std::size_t> written;
    int closes = 0;
};

using SysIOHandlerTest = LoopTest;

TEST_F(SysIOHandlerTest, InputWithoutReadRequestIsAnnouncedOnce)
{
    Pipe pipe;
    PipeReader reader(pipe.readFd);
    Recorder recorder;
    reader.addObserver(&recorder);

    ASSERT_TRUE(pipe.write("x"));
    // The first byte triggers one announcement; bytes that arrive before any read request must not
    // trigger another.
    ASSERT_TRUE(testsupport::runUntil([&] { return reader.inputs > 0; }));
    ASSERT_TRUE(pipe.write("more"));
    testsupport::runFor(100);
    EXPECT_EQ(reader.inputs, 1);
    EXPECT_EQ(recorder.kinds, std::vector<int>{SysIOHandlerNotification::InputAvailable});

    // A read request makes the channel polled again; the bytes were kept.
    ByteBuffer buffer(16);
    // A length of 5 asks for exactly the one plus four bytes written so far, so Read returns once
    // both writes are in the buffer.
    buffer.setLength(5);
    EXPECT_TRUE(reader.Read(buffer));
    EXPECT_EQ(std::string(buffer.data(), 5), "xmore");
    reader.removeObserver(&recorder);
}

TEST_F(SysIOHandlerTest, ReadInPiecesGivesOneEventPerPieceAndEndsAtTheLength)
{
    Pipe pipe;
    PipeReader reader(pipe.readFd);
    Recorder recorder;
    reader.addObserver(&recorder);
    ByteBuffer buffer(16);
    // A length of 6 is the goal: the first three-byte write leaves the request open, and the
    // second completes it.
    buffer.setLength(6);
    ASSERT_TRUE(reader.startRead(buffer));

    ASSERT_TRUE(pipe.write("abc"));
    ASSERT_TRUE(testsupport::runUntil([&] { return reader.reads.size() == 1; }));
    EXPECT_EQ(reader.readBuffer(), &buffer) << "request ended early";
    ASSERT_TRUE(pipe.write("def"));
    ASSERT_TRUE(testsupport::runUntil([&] { return reader.reads.size() == 2; }));

    EXPECT_EQ(reader.reads, (std::vector<std::size_t>{3, 6}));
    EXPECT_EQ(reader.readBuffer(), nullptr) << "request not ended at the length";
    EXPECT_EQ(recorder.kinds,
              (std::vector<int>{SysIOHandlerNotification::DataRead, SysIOHandlerNotification::DataRead}));
    // Each DataRead payload holds all bytes read since the request began, not only the newest
    // piece.
    EXPECT_EQ(recorder.payloads, (std::vector<std::string>{"abc", "abcdef"}));
    // Bytes after the request are announced, not read.
    ASSERT_TRUE(pipe.write("g"));
    ASSERT_TRUE(testsupport::runUntil([&] { return reader.inputs == 1; }));
    EXPECT_EQ(reader.reads.size(), 2u);
    reader.removeObserver(&recorder);
}

TEST_F(SysIOHandlerTest, ReadIntoAnEmptyBufferFillsUpToItsCapacity)
{
    Pipe pipe;
    PipeReader reader(pipe.readFd);
    ByteBuffer buffer(256);
    // A length of 0 sets no goal, so the read keeps taking pieces until the capacity of 256 is
    // filled.
    ASSERT_EQ(buffer.length(), 0u);
    ASSERT_TRUE(reader.startRead(buffer));
    ASSERT_TRUE(pipe.write("hello"));
    ASSERT_TRUE(testsupport::runUntil([&] { return !reader.reads.empty(); }));
    EXPECT_EQ(buffer.position(), 5u);
    EXPECT_EQ(reader.readBuffer(), &buffer) << "a capacity read goes on after a piece";

    // With the position at capacity there is no room left, so startRead must refuse.
    buffer.setPosition(buffer.capacity());
    EXPECT_FALSE(reader.startRead(buffer)) << "nothing to start on a full buffer";
}

TEST_F(SysIOHandlerTest, EndOfInputClosesTheHandlerAndFailsARead)
{
    Pipe pipe;
    PipeReader reader(pipe.readFd);
    ASSERT_TRUE(pipe.write("ab"));
    pipe.closeWrite();

    ByteBuffer buffer(16);
    // Asks for 4 bytes where only 2 will ever come: Read takes both, meets the end of input, calls
    // OnEnd once and returns false.
    buffer.setLength(4);
    EXPECT_FALSE(reader.Read(buffer));
    EXPECT_EQ(buffer.position(), 2u);
    EXPECT_EQ(reader.ends, 1);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.readBuffer(), nullptr) << "the request must not outlive a failed Read";
    // An ended handler refuses at once.
    buffer.setPosition(0);
    EXPECT_FALSE(reader.Read(buffer));
}

TEST_F(SysIOHandlerTest, WriteSendsEverythingAndReportsPieces)
{
    Pipe pipe;
    PipeWriter writer(pipe.writeFd);
    pipe.writeFd = -1; // the handler's channel borrows it; closed below
    Recorder recorder;
    writer.addObserver(&recorder);

    ByteBuffer buffer("0123456789", 10);
    // Writing starts at position 2, so eight bytes go out and the position ends at the length, 10.
    buffer.setPosition(2);
    EXPECT_TRUE(writer.Write(buffer));
    EXPECT_EQ(buffer.position(), 10u);
    char received[16] = {};
    EXPECT_EQ(::read(pipe.readFd, received, sizeof received), 8);
    EXPECT_EQ(std::string(received, 8), "23456789");
    EXPECT_EQ(recorder.kinds, std::vector<int>{SysIOHandlerNotification::DataWritten});
    EXPECT_EQ(recorder.payloads, std::vector<std::string>{"23456789"});
    writer.removeObserver(&recorder);
    ::close(writer.channel()->writeFd());
}

TEST_F(SysIOHandlerTest, WriteThatTakesSeveralPiecesGoesOnUntilTheLength)
{
    Pipe pipe;
    // A small non-blocking pipe takes a large write a piece at a time.
    ::fcntl(pipe.writeFd, F_SETPIPE_SZ, 4096);
    // The size actually granted may differ from the 4096 asked for, and it sets how many pieces
    // the write needs.
    const int pipeSize = ::fcntl(pipe.writeFd, F_GETPIPE_SZ);
    ASSERT_GT(pipeSize, 0);
    for (int fd : {pipe.readFd, pipe.writeFd})
        ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    PipeWriter writer(pipe.writeFd);
    pipe.writeFd = -1; // the handler's channel borrows it; closed below
    Recorder recorder;
    writer.addObserver(&recorder);

    // Three pipe sizes plus 100 bytes cannot fit at once, for example 12388 bytes for a 4096-byte
    // pipe, so the writer must wait for the reader to drain the pipe several times.
    std::string data(3 * static_cast<std::size_t>(pipeSize) + 100, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 26);
    ByteBuffer buffer(data.data(), data.size());
    buffer.setPosition(7);
    ASSERT_TRUE(writer.startWrite(buffer));
    std::string received;
    // The reader drains the pipe each time the condition is checked, which makes room for the next
    // piece; the condition holds once every byte from position 7 has arrived and the buffer is
    // fully written.
    ASSERT_TRUE(testsupport::runUntil([&] {
        char chunk[4096];
        for (ssize_t n; (n = ::read(pipe.readFd, chunk, sizeof chunk)) > 0;)
            received.append(chunk, static_cast<std::size_t>(n));
        return received.size() == data.size() - 7 && buffer.position() == buffer.length();
    }));

    EXPECT_EQ(received, data.substr(7));
    ASSERT_GT(writer.written.size(), 1u) << "the pipe took everything at once";
    EXPECT_EQ(writer.written.back(), data.size());
    EXPECT_EQ(writer.writeBuffer(), nullptr) << "request not ended at the length";
    // Each piece is reported with the bytes sent since the request started.
    ASSERT_EQ(recorder.payloads.size(), writer.written.size());
    for (std::size_t i = 0; i < writer.written.size(); ++i) {
        EXPECT_EQ(recorder.kinds[i], SysIOHandlerNotification::DataWritten);
        // written holds positions counted from the buffer start, so subtracting the start position
        // 7 gives how many bytes that piece's payload covers.
        EXPECT_EQ(recorder.payloads[i], data.substr(7, writer.written[i] - 7)) << "piece " << i;
    }
    writer.removeObserver(&recorder);
    ::close(writer.channel()->writeFd());
}

TEST_F(SysIOHandlerTest, WritingToAClosedPipeIsOutputClosedNotASignal)
{
    Pipe pipe;
    PipeWriter writer(pipe.writeFd);
    // With no reader left, the write fails; the test can only finish if the process survives, so
    // the failure must come back through OnClosed.
    pipe.closeRead();

    ByteBuffer buffer("lost", 4);
    EXPECT_FALSE(writer.Write(buffer));
    EXPECT_EQ(writer.closes, 1);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(writer.writeBuffer(), nullptr);
}

TEST_F(SysIOHandlerTest, StandardInputOnAPipeWakesTheLoop)
{
    Pipe pipe;
    // Standard input may be closed (a run without one): then there is
    // nothing to put back afterwards.
    const int savedStdin = ::dup(STDIN_FILENO);
    // When standard input was closed, the new pipe may itself have taken descriptor 0, so the dup2
    // is needed only otherwise.
    if (pipe.readFd != STDIN_FILENO) {
        ASSERT_EQ(::dup2(pipe.readFd, STDIN_FILENO), STDIN_FILENO);
    }
    {
        // Built with no descriptor, the reader uses standard input, which is now the pipe's read
        // end.
        PipeReader reader;
        ASSERT_TRUE(pipe.write("q\n"));
        EXPECT_TRUE(testsupport::runUntil([&] { return reader.inputs > 0; }));
        ByteBuffer line(4096);
        ASSERT_TRUE(reader.startRead(line));
        EXPECT_TRUE(testsupport::runUntil([&] { return !reader.reads.empty(); }));
        EXPECT_EQ(std::string(line.data(), line.position()), "q\n");
    }
    // Puts the saved standard input back; without a saved one, descriptor 0 is closed only if this
    // test's dup2 filled it.
    if (savedStdin >= 0) {
        ::dup2(savedStdin, STDIN_FILENO);
        ::close(savedStdin);
    } else if (pipe.readFd != STDIN_FILENO) {
        ::close(STDIN_FILENO);
    }
}

} // namespace
} // namespace quarn
