#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sys/loop/SysEventType.h"

namespace quarn {

class SysChannel;
class SysSource;

/// Deletes a channel that travels in an event (defined with SysChannel, so
/// this header needs only its name).
struct SysChannelDeleter {
    void operator()(SysChannel* channel) const;
};
using SysChannelPtr = std::unique_ptr<SysChannel, SysChannelDeleter>;

/// One event record. The queue holds these in arrival order; a record is
/// moved out of the queue before its handler runs, so a handler may destroy
/// its own source while handling it. Records move, they are not copied: an
/// accept event owns its new channel.
struct SysEvent {
    SysEventType type = SysNoEvent;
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
