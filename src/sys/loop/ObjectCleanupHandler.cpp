/*
 * Runs the object manager's delete-later disposal as a work turn. A turn is requested only while
 * objects are queued and the pass is the outermost one for SysWork, and disposal happens when that
 * turn's event arrives.
 */
#include "sys/loop/ObjectCleanupHandler.h"

#include <cassert>

#include "base/object/Class.h"
#include "base/object/ObjectManager.h"
#include "sys/SystemImpl.h"
#include "sys/loop/SysEvent.h"

namespace quarn {

QUARN_REGISTER_CLASS(ObjectCleanupHandler, WorkHandler);

ObjectCleanupHandler::ObjectCleanupHandler() = default;

ObjectCleanupHandler::~ObjectCleanupHandler() = default;

void ObjectCleanupHandler::Schedule()
{
    // The base class is asked for a turn only when both checks hold, so an empty queue or a nested
    // pass never gets one.
    if (ObjectManager::instance().hasPendingCleanup() && SystemImpl::instance().isOutermost(SysWork))
        WorkHandler::Schedule();
}

void ObjectCleanupHandler::HandleEvent(const SysEvent& event)
{
    // Work turns are consumed here, and every other event type goes to WorkHandler.
    if (event.type == SysWork) {
        assert(SystemImpl::instance().isOutermost(SysWork) && "delete-later cleanup inside a nested pass");
        ObjectManager::instance().runCleanup();
        return;
    }
    WorkHandler::HandleEvent(event);
}

} // namespace quarn
