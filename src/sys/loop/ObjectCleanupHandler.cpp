#include "sys/loop/ObjectCleanupHandler.h"

#include "base/object/Class.h"
#include "base/object/ObjectManager.h"

namespace quarn {

QUARN_REGISTER_CLASS(ObjectCleanupHandler, WorkHandler);

ObjectCleanupHandler::ObjectCleanupHandler() = default;

ObjectCleanupHandler::~ObjectCleanupHandler() = default;

void ObjectCleanupHandler::Schedule() {
  if (ObjectManager::instance().hasPendingCleanup())
    WorkHandler::Schedule();
}

void ObjectCleanupHandler::HandleEvent(const SysEvent& event) {
  if (event.type == SysWork) {
    ObjectManager::instance().runCleanup();
    return;
  }
  WorkHandler::HandleEvent(event);
}

}  // namespace quarn
