#pragma once

#include <cstddef>
#include <memory>

#include "sys/loop/SysEventHandler.h"
#include "sys/loop/SysRequest.h"

namespace quarn {

class ByteBuffer;
class SysChannel;

/// A handler of one stream channel, with a read request and a write
/// request on byte buffers the caller owns.
///
/// Reading: bytes go to data + position and advance the buffer's position.
/// The request aims at the buffer's length when position is below it, else
/// at its capacity; it ends when the position reaches the length (or the
/// request is full). Reading never changes the length. Writing sends the
/// bytes [position, length) and advances the position.
///
/// State lives in two bits of the Object flag word: FlagOpen (set by the
/// constructor) and FlagAtEnd. Observers receive SysIOHandlerNotification.
class SysIOHandler : public SysEventHandler {
public:
    QUARN_OBJECT(SysIOHandler);

    static constexpr std::uint32_t FlagOpen = 16;
    static constexpr std::uint32_t FlagAtEnd = 32;

    ~SysIOHandler() override;

    virtual bool IsOpen() const;
    virtual bool AtEnd() const;

    /// Reads until the buffer's position equals its length, running nested
    /// passes of the loop restricted to this handler (EventSets::ReadWait:
    /// input available, data read, end of input, stop, error) with no time
    /// limit.
    /// This handler's hooks and observers run before it returns; no other
    /// handler does. True when the bytes arrived; false when the handler
    /// closed or reached its end, or the loop was stopped; the request is
    /// withdrawn then, so the buffer may be freed.
    virtual bool Read(ByteBuffer& buffer);
    /// Writes [position, length) the same way (EventSets::WriteWait: data
    /// written, output closed, stop, error). True once all is sent; false when the
    /// handler closed or the loop stopped (the request is withdrawn).
    virtual bool Write(ByteBuffer& buffer);

    /// Hooks, called while handling the matching event; they do nothing here.
    virtual void OnRead(ByteBuffer& buffer);
    virtual void OnInput();
    virtual void OnEnd();
    virtual void OnWritten(ByteBuffer& buffer);
    virtual void OnClosed();

    /// Events 1, 2, 4, 8, 16 and 1024 as described on the hooks; others go to
    /// SysEventHandler.
    void HandleEvent(const SysEvent& event) override;

    /// Starts reading into `buffer` without waiting; each piece is reported
    /// through OnRead and the observers. Replaces any earlier read request.
    /// False (nothing started) when the position is already at the capacity.
    /// The buffer must stay alive, and must not grow, until the request ends
    /// or stopRead(); start again after growing it.
    bool startRead(ByteBuffer& buffer);
    void stopRead();
    /// Starts writing [position, length) of `buffer` without waiting; each
    /// piece sent is reported through OnWritten. False when nothing is left.
    bool startWrite(ByteBuffer& buffer);
    void stopWrite();
    ByteBuffer* readBuffer() const { return m_read.buffer; }
    ByteBuffer* writeBuffer() const { return m_write.buffer; }

    /// Closes the channel's read side / write side (a socket closes both).
    void closeRead();
    void closeWrite();

    /// The owned channel, or null.
    SysChannel* channel() const;

protected:
    SysIOHandler();

    /// Adopts `channel`; the previous one is destroyed and the requests end.
    void setChannel(std::unique_ptr<SysChannel> channel);
    void setOpen(bool open);
    void setAtEnd(bool atEnd);

private:
    /// One direction's request: the caller's buffer (null when there is no
    /// request), the descriptor the channel advances, and the position the
    /// request started from.
    struct Transfer {
        ByteBuffer* buffer = nullptr;
        SysRequest request;
        std::size_t start = 0;
    };

    /// A data-read or data-written event: the buffer's position follows the
    /// request, the request ends when the buffer is done, then the hook and
    /// the observers hear of the piece.
    void handleTransfer(SysDirection direction);

    Transfer m_read;
    Transfer m_write;
};

} // namespace quarn
