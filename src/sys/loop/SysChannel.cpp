/*
 * Keeps the state shared by loop-watched channels. The flag bits and the request pointers decide
 * what wantsRead() and wantsWrite() report to the loop. Registration is tracked so the channel is
 * added to and removed from SysLoop at most once each. advanceRequest() records a transfer, drops
 * a finished request and posts the matching event.
 */
#include "sys/loop/SysChannel.h"

#include "sys/loop/SysEvent.h"
#include "sys/loop/SysLoop.h"

namespace quarn {

SysChannel::SysChannel(unsigned flags, int readFd, int writeFd) : m_flags(flags), m_readFd(readFd), m_writeFd(writeFd)
{
}

// This is defined where SysChannel is complete, so delete runs its virtual destructor.
void SysChannelDeleter::operator()(SysChannel* channel) const
{
    delete channel;
}

SysChannel::~SysChannel()
{
    // Leaving the loop here means the loop never polls a destroyed channel.
    unregisterFromLoop();
}

void SysChannel::setReadRequest(SysRequest* request)
{
    m_readRequest = request;
    // A null request leaves InputAnnounced set, so announced input stays out of the poll until a
    // real request arrives.
    if (request)
        clearFlag(InputAnnounced);
}

bool SysChannel::wantsRead() const
{
    // With readFd 3 and InputAnnounced set, this returns false; a read descriptor of -1 always
    // returns false.
    return m_readFd >= 0 && (m_flags & (InputAnnounced | InputEnded)) == 0;
}

bool SysChannel::wantsWrite() const
{
    // A missing or finished write request keeps the write side out of the poll.
    return m_writeFd >= 0 && (m_flags & OutputClosed) == 0 && m_writeRequest && m_writeRequest->remaining() > 0;
}

void SysChannel::closeRead() {}

void SysChannel::closeWrite() {}

void SysChannel::registerWithLoop()
{
    // Repeated registration changes nothing.
    if (m_registered)
        return;
    SysLoop::instance().addChannel(this);
    m_registered = true;
}

void SysChannel::unregisterFromLoop()
{
    if (!m_registered)
        return;
    SysLoop::instance().removeChannel(this);
    m_registered = false;
}

void SysChannel::post(SysEventType type)
{
    SysLoop::instance().post(type, this);
}

void SysChannel::postError(int code, const char* context, const char* fallback)
{
    SysLoop::instance().postError(this, code, context, fallback);
}

void SysChannel::advanceRequest(SysDirection direction, std::size_t count)
{
    const bool reading = direction == SysDirection::Read;
    SysRequest* request = reading ? readRequest() : writeRequest();
    request->position += count;
    // A request whose remaining() reaches zero is withdrawn, and the data event is posted in
    // either case.
    if (request->remaining() == 0)
        reading ? setReadRequest(nullptr) : setWriteRequest(nullptr);
    post(reading ? SysDataRead : SysDataWritten);
}

} // namespace quarn
