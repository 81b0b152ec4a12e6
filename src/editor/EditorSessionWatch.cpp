/*
 * Schedule() notes the connection state as each loop pass starts; TakePending() asks for a turn
 * only if the connection dropped since then, and that turn does nothing.
 */
#include "editor/EditorSessionWatch.h"

#include "base/object/Class.h"
#include "editor/ExternalEditorDispatcher.h"
#include "sys/loop/SysEvent.h"

namespace quarn {

QUARN_REGISTER_CLASS(EditorSessionWatch, WorkHandler);

EditorSessionWatch::EditorSessionWatch(const ExternalEditorDispatcher* dispatcher)
    : m_dispatcher(dispatcher)
{
}

EditorSessionWatch::~EditorSessionWatch() = default;

void EditorSessionWatch::Schedule()
{
    m_connectedAtPassStart = m_dispatcher && m_dispatcher->isConnected();
}

bool EditorSessionWatch::TakePending()
{
    return m_connectedAtPassStart && m_dispatcher && !m_dispatcher->isConnected();
}

void EditorSessionWatch::HandleEvent(const SysEvent& event)
{
    // Only work turns are swallowed; every other event type still reaches the base handler.
    if (event.type != SysWork)
        WorkHandler::HandleEvent(event);
}

} // namespace quarn
