#pragma once

#include "base/pot/Pot.h"
#include "net/rpc/XMLRPCProxy.h"

#include <string>

namespace quarn {

/// Carries one notification to one remote observer: made with the
/// observer's path and the call's parameters, it connects at once; send()
/// makes the call "DoObserve", waits for the answer (which is not looked
/// at), and closes. Hand it to IACNotificationQueue, which sends it from a
/// work turn of a later loop pass, never from inside the send that produced
/// the notification (which may itself run inside an HTTP exchange). A
/// connection or call that fails loses the notification without a report.
class IACNotificationDispatcher : public XMLRPCProxy {
public:
    QUARN_OBJECT(IACNotificationDispatcher);

    IACNotificationDispatcher(std::string path, const Pot& params, const std::string& host, int port);
    ~IACNotificationDispatcher() override;

    void send();

    const std::string& path() const { return m_path; }
    const Pot& params() const { return m_params; }

private:
    std::string m_path;
    Pot m_params;
};

} // namespace quarn
