#pragma once

#include <cstdint>

#include "sys/loop/SysEventType.h"

namespace quarn {

/// A set of event types: which events a pass of the loop takes, and in
/// which passes a work handler gets its turn. A single type converts to the
/// one-type set, and `|` joins types and sets, so a set reads as the types
/// it holds. No integer converts to a set: a set is named or spelt out.
class SysEventSet {
public:
    constexpr SysEventSet() = default;
    constexpr SysEventSet(SysEventType type) : m_bits(type) {}

    constexpr bool contains(SysEventType type) const { return type != SysNoEvent && (m_bits & type) == type; }
    constexpr bool intersects(SysEventSet other) const { return (m_bits & other.m_bits) != 0; }
    constexpr bool isEmpty() const { return m_bits == 0; }

    /// This set less the types of `other`.
    constexpr SysEventSet without(SysEventSet other) const { return SysEventSet(m_bits & ~other.m_bits); }

    /// The types as a mask of their values.
    constexpr std::uint32_t bits() const { return m_bits; }

    friend constexpr SysEventSet operator|(SysEventSet a, SysEventSet b) { return SysEventSet(a.m_bits | b.m_bits); }
    friend constexpr bool operator==(SysEventSet a, SysEventSet b) = default;

private:
    explicit constexpr SysEventSet(std::uint32_t bits) : m_bits(bits) {}

    std::uint32_t m_bits = 0;
};

/// Joining two types makes a set (without this the enum's values would
/// join as plain integers).
constexpr SysEventSet operator|(SysEventType a, SysEventType b)
{
    return SysEventSet(a) | SysEventSet(b);
}

/// The sets the loop's callers wait with.
namespace EventSets {

/// Every type there is; a pass with it gives work turns.
inline constexpr SysEventSet All = SysInputAvailable | SysDataRead | SysDataWritten | SysEndOfInput | SysOutputClosed
                                   | SysConnected | SysTimerExpired | SysChildEnded | SysStop | SysQuit | SysError
                                   | SysMessage | SysWork | SysTimeout | SysWindowMessage;

/// Every type but work turns: a wait that lets every source's events
/// through but runs no work handler, for a caller that may be inside one.
inline constexpr SysEventSet AllButWork = All.without(SysWork);

/// What a connection's synchronous wait for its peer takes: everything but
/// work turns and window messages.
inline constexpr SysEventSet AllButWorkAndWindow = All.without(SysWork | SysWindowMessage);

/// A synchronous read: input, data read, end of input, a stop, an error.
inline constexpr SysEventSet ReadWait = SysInputAvailable | SysDataRead | SysEndOfInput | SysStop | SysError;

/// A synchronous write: data written, output closed, a stop, an error.
inline constexpr SysEventSet WriteWait = SysDataWritten | SysOutputClosed | SysStop | SysError;

/// Work turns only: the set a plain work handler answers EventMask() with.
inline constexpr SysEventSet Work = SysWork;

} // namespace EventSets

} // namespace quarn
