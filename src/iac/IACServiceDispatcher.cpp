/*
 * Keeps a dispatcher's remote observers in a map keyed by URL, made on the first add. Each kept
 * proxy is also an object-model observer of the dispatcher, and that registration is dropped
 * before the proxy is deleted.
 */
#include "iac/IACServiceDispatcher.h"

#include "base/object/Class.h"
#include "iac/IACNotificationProxy.h"

namespace quarn {

QUARN_REGISTER_CLASS(IACServiceDispatcher, RefCounted);

IACServiceDispatcher::IACServiceDispatcher() = default;

IACServiceDispatcher::~IACServiceDispatcher()
{
    // The proxies leave before the object model tells this object's
    // observers that it died: a remote observer is not told about that.
    if (m_observers) {
        for (auto& [url, proxy] : *m_observers)
            Object::removeObserver(proxy.get());
        m_observers.reset();
    }
}

bool IACServiceDispatcher::answerPlainCall(const XMLRPCCallView&, std::string&)
{
    return false;
}

bool IACServiceDispatcher::addObserver(std::unique_ptr<IACNotificationProxy> proxy)
{
    // A null proxy or a repeated URL is refused; the unique_ptr parameter deletes it on return.
    if (!proxy || hasObserver(proxy->url()))
        return false;
    if (!m_observers)
        m_observers = std::make_unique<ObserverSet>();
    // The raw pointer is taken before the move empties proxy; the map owns the proxy from here.
    IACNotificationProxy* kept = proxy.get();
    m_observers->emplace(kept->url(), std::move(proxy));
    Object::addObserver(kept);
    return true;
}

IACNotificationProxy* IACServiceDispatcher::findObserver(std::string_view url) const
{
    if (!m_observers)
        return nullptr;
    // The map's std::less<> lets a string_view key be looked up without building a std::string.
    auto found = m_observers->find(url);
    return found == m_observers->end() ? nullptr : found->second.get();
}

bool IACServiceDispatcher::removeObserver(std::string_view url)
{
    if (!m_observers)
        return false;
    auto found = m_observers->find(url);
    if (found == m_observers->end())
        return false;
    // Moved out before erase, so the proxy lives through removeObserver and is deleted when the
    // function returns.
    std::unique_ptr<IACNotificationProxy> proxy = std::move(found->second);
    m_observers->erase(found);
    Object::removeObserver(proxy.get());
    return true;
}

bool IACServiceDispatcher::hasObserver(std::string_view url) const
{
    return findObserver(url) != nullptr;
}

} // namespace quarn
