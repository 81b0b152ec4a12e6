#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quarn {

class SysChannel;
class SysSource;

/// Deletes a channel that travels in an event (defined with SysChannel, so
/// this header needs only its name).
struct SysChannelDeleter {
    void operator()(SysChannel* channel) const;
};
using SysChannelPtr = std::unique_ptr<SysChannel, SysChannelDeleter>;

/// Event types. Each is a single bit, so a set of types is a mask; a mask of
/// 0 given to a dispatch pass means every type.
enum SysEventType : std::uint32_t {
    SysInputAvailable = 1, ///< input waits on a channel that has no read request
    SysDataRead = 2,       ///< a read request received bytes
    SysDataWritten = 4,    ///< a write request sent bytes
    SysEndOfInput = 8,     ///< a read returned nothing or the peer reset
    SysOutputClosed = 16,  ///< the other side of a write is gone
    SysConnected = 32,     ///< connected or accepted; `accepted` holds an accepted channel
    SysTimerExpired = 64,  ///< data1/data2: wall-clock seconds and microseconds
    SysChildEnded = 128,   ///< kept for the numbering; this program starts no children
    SysStop = 256,
    SysQuit = 512,            ///< exit() was called
    SysError = 1024,          ///< data1: errno; message: its text; text: failing operation
    SysMessage = 2048,        ///< informational text, no source
    SysWork = 4096,           ///< a work handler's turn (made by the loop, never queued)
    SysTimeout = 8192,        ///< nothing arrived within the pass's time limit
    SysWindowMessage = 16384, ///< kept for the numbering; no window messages exist here
};

/// Every type: what a mask of 0 stands for.
inline constexpr std::uint32_t SysAllEvents = 0xFFFFFFFFu;

/// One event record. The queue holds these in arrival order; a record is
/// moved out of the queue before its handler runs, so a handler may destroy
/// its own source while handling it. Records move, they are not copied: an
/// accept event owns its new channel.
struct SysEvent {
    std::uint32_t type = 0;
    SysSource* source = nullptr; ///< the low-level record that produced it, or none
    std::intptr_t data1 = 0;
    std::intptr_t data2 = 0;
    std::string message; ///< error events: the system's text for the code
    std::string text;    ///< error events: the failing operation; messages: the text
    /// Accept events: the new connection's channel, owned by the event until
    /// the handler that adopts it takes it (dropping the event closes it).
    mutable SysChannelPtr accepted;
};

} // namespace quarn
