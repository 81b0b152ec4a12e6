#pragma once

#include <cstdint>

namespace quarn {

/// Event types. Each is a single bit, so that a set of types (SysEventSet)
/// is one word; the values are part of the loop's interface and stay as
/// they are, gaps included.
enum SysEventType : std::uint32_t {
    SysNoEvent = 0,        ///< no type: an event record not yet filled in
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

} // namespace quarn
