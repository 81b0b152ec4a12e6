/*
 * Gives the handler a read-only SysFdChannel on the given descriptor.
 */
#include "sys/loop/StdinHandler.h"

#include "base/object/Class.h"
#include "sys/loop/SysFdChannel.h"

namespace quarn {

QUARN_REGISTER_CLASS(StdinHandler, SysIOHandler);

StdinHandler::StdinHandler(int fd)
{
    // A write descriptor of -1 keeps the write side out of the poll, because wantsWrite() requires
    // a descriptor of 0 or more.
    setChannel(std::make_unique<SysFdChannel>(fd, -1));
}

StdinHandler::~StdinHandler() = default;

} // namespace quarn
