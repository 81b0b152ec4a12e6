#pragma once

#include "sys/loop/WorkHandler.h"

namespace quarn {

/// The work handler behind delete-later: it asks for a turn while the
/// object manager holds objects queued for disposal and disposes of them in
/// that turn, so an object handed over dies at the start of the next pass,
/// after the code that handed it over has returned. System adds one when it
/// is made.
class ObjectCleanupHandler : public WorkHandler {
  QUARN_OBJECT(ObjectCleanupHandler)

 public:
  ObjectCleanupHandler();
  ~ObjectCleanupHandler() override;

  void Schedule() override;
  void HandleEvent(const SysEvent& event) override;
};

}  // namespace quarn
