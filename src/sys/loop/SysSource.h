#pragma once

namespace quarn {

class SysEventHandler;

/// Base of every low-level event source (channels and timers): the handler
/// it reports to and whether the loop may deliver its events now. A disabled
/// source is not polled and its queued events wait in the queue.
///
/// Destroying a source drops its queued events, so no event ever refers to a
/// dead record.
class SysSource {
public:
    SysSource(const SysSource&) = delete;
    SysSource& operator=(const SysSource&) = delete;
    virtual ~SysSource();

    /// The handler that owns this record, or null before one adopts it.
    SysEventHandler* owner() const { return m_owner; }
    void setOwner(SysEventHandler* owner) { m_owner = owner; }

    bool isEnabled() const { return m_enabled; }

protected:
    SysSource();

private:
    // Only the loop's enabling scopes change the flag, so that the loop
    // knows how many sources are disabled without walking them.
    friend class SysLoop;
    void setEnabled(bool enabled) { m_enabled = enabled; }

    SysEventHandler* m_owner = nullptr;
    bool m_enabled = true;
};

} // namespace quarn
