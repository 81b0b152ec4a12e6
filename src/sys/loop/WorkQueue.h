#pragma once

#include "sys/loop/SysEvent.h"
#include "sys/loop/WorkHandler.h"

#include <cstddef>
#include <deque>
#include <memory>

namespace quarn {

/// A work handler that keeps records of work to do and handles them in its
/// work turns, oldest first. A record is handled only in a work turn, where
/// the loop may run nested (a call that waits for its answer); a turn that
/// handles one may itself be reached again from that nested loop, so each
/// record leaves the queue before it is handled, and a record queued while
/// a turn runs waits for a later turn.
///
/// A subclass says what handling a record means (handle()), when a turn can
/// be given (canWork(), asked by TakePending() while records wait) and,
/// for a turn of several records, whether the turn goes on (canGoOn(),
/// asked before each record). Records still queued when the handler is
/// destroyed are destroyed with it, unhandled.
template <typename Record>
class WorkQueue : public WorkHandler {
public:
    /// How many records one turn handles.
    enum class Turn {
        /// The oldest one.
        OneRecord,
        /// Those queued when the turn began, while canGoOn() holds.
        QueuedRecords,
    };

    std::size_t pendingCount() const { return m_records.size(); }
    /// True while records wait for a turn that can be given now.
    bool hasRunnableWork() const { return !m_records.empty() && canWork(); }

    /// A turn is wanted while hasRunnableWork() holds.
    bool TakePending() override { return hasRunnableWork(); }
    /// A work event is a turn; other events go to WorkHandler.
    void HandleEvent(const SysEvent& event) override
    {
        if (event.type != SysWork) {
            WorkHandler::HandleEvent(event);
            return;
        }
        // Fixed now: records queued during the turn are left for a later one.
        std::size_t count = m_turn == Turn::OneRecord ? 1 : m_records.size();
        while (count-- > 0 && !m_records.empty() && canGoOn()) {
            std::unique_ptr<Record> record = std::move(m_records.front());
            m_records.pop_front();
            handle(*record);
        }
    }

protected:
    explicit WorkQueue(Turn turn = Turn::OneRecord) : m_turn(turn) {}

    /// Appends `record` (a null one is not queued); it is handled in a later
    /// turn.
    void enqueue(std::unique_ptr<Record> record)
    {
        if (record)
            m_records.push_back(std::move(record));
    }

    /// Whether a turn can be given while records wait.
    virtual bool canWork() const { return true; }
    /// Asked before each record of a turn: false ends the turn.
    virtual bool canGoOn() const { return true; }
    /// Handles one record, taken from the queue; it is destroyed afterwards.
    virtual void handle(Record& record) = 0;

private:
    std::deque<std::unique_ptr<Record>> m_records;
    Turn m_turn;
};

} // namespace quarn
