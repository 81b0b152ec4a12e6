#pragma once

#include "base/object/RefCounted.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace quarn {

class IACNotificationProxy;
class IACResult;
class Pot;
class XMLRPCCallView;

/// Base of every object that answers IAC calls.
///
/// Counted: born with its maker's reference; each IACHandler that serves the
/// dispatcher holds one more, so the dispatcher lives while any route to it
/// exists.
///
/// A dispatcher may keep remote observers: each is an IACNotificationProxy,
/// kept once per URL and owned by the dispatcher. The proxies observe the
/// dispatcher through the object model, so what it send()s (changed(), for
/// one) reaches every remote observer as a "DoObserve" call.
class IACServiceDispatcher : public RefCounted {
public:
    QUARN_OBJECT(IACServiceDispatcher);

    /// Serves one call: `call` is the dictionary {"MethodName", "Params"};
    /// the answer goes into `result` (an error record for a method the
    /// dispatcher does not know).
    virtual void dispatch(IACResult& result, const Pot& call) = 0;
    /// Serves a plain call seen in place, writing the whole response body
    /// into `body`: exactly the answer that dispatch() would give, without
    /// the values made for it. False (with `body` left alone) leaves the
    /// call to dispatch(); the default serves nothing this way. A subclass
    /// that changes what dispatch() answers changes this along with it.
    virtual bool answerPlainCall(const XMLRPCCallView& call, std::string& body);

    /// Keeps `proxy` unless one with the same URL is present: true when it
    /// was kept (and is now owned here); a refused proxy is deleted.
    virtual bool addObserver(std::unique_ptr<IACNotificationProxy> proxy);
    /// The remote observer with that URL, or null.
    virtual IACNotificationProxy* findObserver(std::string_view url) const;
    /// Drops (and deletes) the remote observer with that URL; false when
    /// there was none.
    virtual bool removeObserver(std::string_view url);
    virtual bool hasObserver(std::string_view url) const;
    std::size_t observerCount() const { return m_observers ? m_observers->size() : 0; }

    // The object model's observer pairs stay reachable beside the remote
    // ones.
    using Object::addObserver;
    using Object::removeObserver;

protected:
    IACServiceDispatcher();
    ~IACServiceDispatcher() override;

private:
    using ObserverSet = std::map<std::string, std::unique_ptr<IACNotificationProxy>, std::less<>>;

    // Made on first use: most dispatchers never get a remote observer.
    std::unique_ptr<ObserverSet> m_observers;
};

} // namespace quarn
