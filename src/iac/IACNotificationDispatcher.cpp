/*
 * Sends one notification to one remote observer: host and port go to the XMLRPCProxy base, and
 * send() makes one "DoObserve" call with the kept path and parameters.
 */
#include "iac/IACNotificationDispatcher.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(IACNotificationDispatcher, XMLRPCProxy);

IACNotificationDispatcher::IACNotificationDispatcher(std::string path, const Pot& params, const std::string& host,
                                                     int port)
    : XMLRPCProxy(host, port)
    , m_path(std::move(path))
    , m_params(params)
{
}

IACNotificationDispatcher::~IACNotificationDispatcher() = default;

void IACNotificationDispatcher::send()
{
    (void)call(m_path, "DoObserve", m_params);
    // The answer is dropped and the connection closed whatever happened, so a failed call loses
    // the notification silently.
    close();
}

} // namespace quarn
