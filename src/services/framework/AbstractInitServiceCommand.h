#pragma once

namespace quarn {

/// A command that makes the first (prototype) implementation of one service
/// at start-up. Each command puts itself at the head of a process-wide list
/// when constructed (by a static initialiser, normally), so the list runs
/// from the last constructed command to the first.
///
/// That order is the static initialisers' and so follows the link line; no
/// service depends on it. A command only makes a prototype, which does
/// nothing yet, and the factory starts (and stops) the prototypes sorted by
/// name, whatever order they came in (SFServiceFactory::start).
class AbstractInitServiceCommand {
public:
    AbstractInitServiceCommand(const AbstractInitServiceCommand&) = delete;
    AbstractInitServiceCommand& operator=(const AbstractInitServiceCommand&) = delete;

    virtual void execute() = 0;

    AbstractInitServiceCommand* next() const { return m_next; }
    /// The most recently constructed command, or null.
    static AbstractInitServiceCommand* head();
    /// Runs execute() of every command, from the head of the list.
    static void executeAll();

protected:
    AbstractInitServiceCommand();
    /// Leaves the list.
    virtual ~AbstractInitServiceCommand();

private:
    AbstractInitServiceCommand* m_next = nullptr;
};

} // namespace quarn
