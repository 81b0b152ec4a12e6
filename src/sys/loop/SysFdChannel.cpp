#include "sys/loop/SysFdChannel.h"

#include <cerrno>
#include <unistd.h>

#include "sys/loop/SysEvent.h"

namespace quarn {

SysFdChannel::SysFdChannel(int readFd, int writeFd) : SysChannel(0, readFd, writeFd)
{
    registerWithLoop();
}

void SysFdChannel::onReadable()
{
    SysRequest* request = readRequest();
    if (!request || request->remaining() == 0) {
        // Announce the input once; the read side is left out of the poll until
        // the owner starts a read request.
        setFlag(InputAnnounced);
        post(SysInputAvailable);
        return;
    }
    ssize_t n;
    do {
        n = ::read(readFd(), request->data + request->position, request->remaining());
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return; // someone else drained it (a shared, non-blocking descriptor)
    if (n <= 0) {
        // End of file, a hung-up terminal or a closed descriptor: all of them
        // mean no more input will come.
        setFlag(InputEnded);
        post(SysEndOfInput);
        return;
    }
    advanceRequest(SysDirection::Read, static_cast<std::size_t>(n));
}

void SysFdChannel::onWritable()
{
    SysRequest* request = writeRequest();
    if (!request || request->remaining() == 0)
        return;
    ssize_t n;
    do {
        n = ::write(writeFd(), request->data + request->position, request->remaining());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        if (errno == EPIPE) {
            setFlag(OutputClosed);
            post(SysOutputClosed);
            return;
        }
        // The request cannot go on; withdrawing it keeps the loop from
        // retrying the same failing call on every pass.
        setWriteRequest(nullptr);
        postError(errno, "write()", "SYS ERROR");
        return;
    }
    advanceRequest(SysDirection::Write, static_cast<std::size_t>(n));
}

void SysFdChannel::closeRead()
{
    setReadFd(-1);
    if (writeFd() < 0)
        unregisterFromLoop();
}

void SysFdChannel::closeWrite()
{
    setWriteFd(-1);
    if (readFd() < 0)
        unregisterFromLoop();
}

} // namespace quarn
