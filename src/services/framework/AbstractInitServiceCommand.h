#pragma once

namespace quarn {

/// A command that makes the first (prototype) implementation of one service
/// at start-up. Each command puts itself at the head of a process-wide list
/// when constructed (by a static initialiser, normally), so the list runs
/// from the last constructed command to the first.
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
