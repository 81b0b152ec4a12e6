#include "sys/loop/SysSource.h"

#include "sys/loop/SysLoop.h"

namespace quarn {

SysSource::SysSource() {
  SysLoop::the().addSource(this);
}

SysSource::~SysSource() {
  SysLoop::the().forgetSource(this);
}

}  // namespace quarn
