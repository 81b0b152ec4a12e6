#pragma once

#include "sys/loop/WorkHandler.h"

namespace quarn {

class QuarnEmacsPlugin;

/// Gives the plugin a work turn for the command lines it had to hold back
/// (they arrived while an exchange with the IDE was in progress). Work turns
/// never run inside an HTTP exchange's nested wait, so a held line goes out
/// once the exchange is over. Add it to the loop with
/// System::addWorkHandler(); it leaves the loop when destroyed.
class QuarnEmacsLineQueue : public WorkHandler {
public:
    QUARN_OBJECT(QuarnEmacsLineQueue);

    /// `plugin` is not owned; it owns this queue.
    explicit QuarnEmacsLineQueue(QuarnEmacsPlugin* plugin = nullptr);
    ~QuarnEmacsLineQueue() override;

    /// A turn is wanted while the plugin holds lines it can run now.
    bool TakePending() override;
    void HandleEvent(const SysEvent& event) override;

private:
    QuarnEmacsPlugin* m_plugin;
};

} // namespace quarn
