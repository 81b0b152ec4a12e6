#pragma once

#include "sys/loop/SysEventType.h"
#include "sys/loop/SysRequest.h"
#include "sys/loop/SysSource.h"

namespace quarn {

/// A stream endpoint watched by the loop: a read descriptor and a write
/// descriptor (-1 for none), the current requests, and the state bits that
/// decide whether the loop polls it.
///
/// The loop calls onReadable()/onWritable() when poll reports the descriptor
/// ready; those only do the system call and queue events, they never call a
/// handler. A channel registers itself with the loop through registerWithLoop()
/// once its descriptors are valid, and leaves the loop when destroyed.
class SysChannel : public SysSource {
public:
    /// Flag bits.
    enum Flag : unsigned {
        InputAnnounced = 1, ///< input waits while no read request is set; not polled for reading
        InputEnded = 2,     ///< end of input reported; not polled for reading again
        OutputClosed = 4,   ///< the write side is gone
    };

    ~SysChannel() override;

    unsigned flags() const { return m_flags; }
    bool hasFlag(Flag flag) const { return (m_flags & flag) != 0; }
    void setFlag(Flag flag) { m_flags |= flag; }
    void clearFlag(Flag flag) { m_flags &= ~static_cast<unsigned>(flag); }

    int readFd() const { return m_readFd; }
    int writeFd() const { return m_writeFd; }

    SysRequest* readRequest() const { return m_readRequest; }
    SysRequest* writeRequest() const { return m_writeRequest; }
    /// Starting a read request also clears InputAnnounced, so the channel is
    /// polled for reading again. Null withdraws the request.
    void setReadRequest(SysRequest* request);
    void setWriteRequest(SysRequest* request) { m_writeRequest = request; }

    /// Whether the loop should watch the read side / the write side now.
    bool wantsRead() const;
    virtual bool wantsWrite() const;

    /// Called by the loop's wait step when poll reports the side ready (or hung
    /// up, or in error: the system call then tells what happened).
    virtual void onReadable() = 0;
    virtual void onWritable() = 0;
    /// Called when a write request is set: a channel whose descriptor never
    /// blocks may try the write at once, saving the wait for the next poll.
    /// Like onWritable(), it only does the system call and queues events.
    /// The base leaves the write to the loop.
    virtual void writeNow() {}
    /// Close the read side / the write side. The base closes the descriptor
    /// and, when both are gone, leaves the loop.
    virtual void closeRead();
    virtual void closeWrite();

    bool isRegistered() const { return m_registered; }
    void registerWithLoop();
    void unregisterFromLoop();

protected:
    SysChannel(unsigned flags, int readFd, int writeFd);

    void setReadFd(int fd) { m_readFd = fd; }
    void setWriteFd(int fd) { m_writeFd = fd; }

    /// Queue an event of the given type with this channel as source.
    void post(SysEventType type);
    /// Queue an error event for errno value `code` with the failing operation's
    /// name; `fallback` is the text used when the system has none.
    void postError(int code, const char* context, const char* fallback);
    /// After a system call moved `count` bytes (count > 0) for the current
    /// request in `direction`: advances the request's position, withdraws the
    /// request once it is complete and queues SysDataRead or SysDataWritten.
    void advanceRequest(SysDirection direction, std::size_t count);

private:
    unsigned m_flags;
    int m_readFd;
    int m_writeFd;
    SysRequest* m_readRequest = nullptr;
    SysRequest* m_writeRequest = nullptr;
    bool m_registered = false;
};

} // namespace quarn
