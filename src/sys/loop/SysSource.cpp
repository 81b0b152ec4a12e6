/*
 * Each source registers with the loop when constructed and unregisters when destroyed.
 */
#include "sys/loop/SysSource.h"

#include "sys/loop/SysLoop.h"

namespace quarn {

SysSource::SysSource()
{
    SysLoop::instance().addSource(this);
}

SysSource::~SysSource()
{
    SysLoop::instance().forgetSource(this);
}

} // namespace quarn
