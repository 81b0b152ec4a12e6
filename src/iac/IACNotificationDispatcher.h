#pragma once

#include "base/pot/Pot.h"
#include "net/rpc/XMLRPCProxy.h"

#include <string>

namespace quarn {

/// Carries one notification to one remote observer: made with the
/// observer's path and the call's parameters, it connects at once and sends
/// the call "DoObserve" when it is destroyed, waits for the answer (which is
/// not looked at), and closes. Made to be handed to delete-later, so the
/// call goes out from a work turn of the next loop pass. A connection or
/// call that fails loses the notification without a report.
class IACNotificationDispatcher : public XMLRPCProxy {
    QUARN_OBJECT(IACNotificationDispatcher)

public:
    IACNotificationDispatcher(std::string path, const Pot& params, const std::string& host, int port);
    ~IACNotificationDispatcher() override;

    const std::string& path() const { return m_path; }
    const Pot& params() const { return m_params; }

private:
    std::string m_path;
    Pot m_params;
};

} // namespace quarn
