#include "iac/IACNotificationProxy.h"

#include "base/object/Class.h"
#include "base/object/NotificationObject.h"
#include "base/object/ObjectManager.h"
#include "base/object/ObjectStateWriter.h"
#include "base/pot/PotArray.h"
#include "iac/IACNotificationDispatcher.h"
#include "iac/IACNotificationQueue.h"

#include <charconv>
#include <functional>
#include <string_view>

namespace quarn {

QUARN_REGISTER_CLASS(IACNotificationProxy, Object);

IACNotificationProxy::IACNotificationProxy(std::string url) : m_url(std::move(url))
{
    std::string_view rest = m_url;
    if (std::size_t slashes = rest.find("//"); slashes != std::string_view::npos)
        rest.remove_prefix(slashes + 2);
    std::size_t slash = rest.find('/');
    m_hostPort = std::string(rest.substr(0, slash));
    m_path.assign(1, '/');
    if (slash != std::string_view::npos) {
        // Only the word after the host names the service; anything after a
        // further slash is not part of it.
        std::string_view word = rest.substr(slash + 1);
        m_path.append(word.substr(0, word.find('/')));
    }
}

IACNotificationProxy::~IACNotificationProxy() = default;

std::string IACNotificationProxy::host() const
{
    return m_hostPort.substr(0, m_hostPort.find(':'));
}

int IACNotificationProxy::port() const
{
    std::size_t colon = m_hostPort.find(':');
    if (colon == std::string::npos)
        return 0;
    int port = 0;
    const char* first = m_hostPort.data() + colon + 1;
    std::from_chars(first, m_hostPort.data() + m_hostPort.size(), port);
    return port;
}

std::size_t IACNotificationProxy::hash() const
{
    return std::hash<std::string>{}(m_url);
}

bool IACNotificationProxy::isEqual(const Object* other) const
{
    if (other == this)
        return true;
    if (!other || !other->isKindOf<IACNotificationProxy>())
        return false;
    return static_cast<const IACNotificationProxy*>(other)->m_url == m_url;
}

void IACNotificationProxy::update(const NotificationObject& notification)
{
    PotArray params;
    params.append(ObjectStateWriter::stateOf(notification));
    // The call is made from a work turn of a later pass: never from inside
    // the send that reached us, which may itself run inside an HTTP exchange.
    IACNotificationQueue::instance().post(std::make_unique<IACNotificationDispatcher>(m_path, params, host(), port()));
}

} // namespace quarn
