#pragma once

#include "base/object/Object.h"

#include <string>

namespace quarn {

/// Stands for one remote observer, known by its URL: "http://", host, ":",
/// port, "/" and the path word of the observer's service. Each notification
/// it receives through update() goes to that service as a "DoObserve" call,
/// sent from the next loop pass (see IACNotificationDispatcher).
///
/// Two proxies are equal when their URL texts are; the hash is the URL's, so
/// a set of them holds each observer URL once.
class IACNotificationProxy : public Object {
public:
    QUARN_OBJECT(IACNotificationProxy);

    explicit IACNotificationProxy(std::string url);
    ~IACNotificationProxy() override;

    const std::string& url() const { return m_url; }
    /// "host:port", the first piece after "//".
    const std::string& hostPort() const { return m_hostPort; }
    /// "/" followed by the piece after the host and port.
    const std::string& path() const { return m_path; }
    /// The host and the port of hostPort(); the port is 0 when it does not
    /// read as a number.
    std::string host() const;
    int port() const;

    std::size_t hash() const override;
    bool isEqual(const Object* other) const override;

    /// Writes the notification's state and hands a new dispatcher carrying
    /// it to delete-later; the call goes out when the dispatcher dies.
    void update(const NotificationObject& notification) override;

private:
    std::string m_url;
    std::string m_hostPort;
    std::string m_path;
};

} // namespace quarn
