/*
 * Registers the notification class and builds notifications with or without a payload; clone()
 * copies every member, so a clone owns its own copy of the bytes.
 */
#include "sys/loop/SysIOHandlerNotification.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(SysIOHandlerNotification, NotificationObjectSimple);

SysIOHandlerNotification::SysIOHandlerNotification(Object* sender, std::int32_t kind)
    : NotificationObjectSimple(sender, kind)
{
}

// The bytes are copied here, so the caller's data may go away once this returns.
SysIOHandlerNotification::SysIOHandlerNotification(Object* sender, std::int32_t kind, const char* data,
                                                   std::size_t count)
    : NotificationObjectSimple(sender, kind)
    , m_buffer(std::in_place, data, count)
{
}

NotificationObject* SysIOHandlerNotification::clone() const
{
    return new SysIOHandlerNotification(*this);
}

} // namespace quarn
