/*
 * Links the loop's work turns to the plugin. TakePending() asks the plugin whether held lines can
 * run now, and a SysWork event makes it run them. Other events, or a null plugin, go to
 * WorkHandler.
 */
#include "app/emacs/QuarnEmacsLineQueue.h"

#include "app/emacs/QuarnEmacsPlugin.h"
#include "base/object/Class.h"
#include "sys/loop/SysEvent.h"

namespace quarn {

QUARN_REGISTER_CLASS(QuarnEmacsLineQueue, WorkHandler);

QuarnEmacsLineQueue::QuarnEmacsLineQueue(QuarnEmacsPlugin* plugin) : m_plugin(plugin) {}

QuarnEmacsLineQueue::~QuarnEmacsLineQueue() = default;

bool QuarnEmacsLineQueue::TakePending()
{
    return m_plugin && m_plugin->canRunQueuedLines();
}

void QuarnEmacsLineQueue::HandleEvent(const SysEvent& event)
{
    if (event.type != SysWork || !m_plugin) {
        WorkHandler::HandleEvent(event);
        return;
    }
    m_plugin->runQueuedLines();
}

} // namespace quarn
