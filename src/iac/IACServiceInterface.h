#pragma once

#include "iac/IACServiceDispatcher.h"

namespace quarn {

class IACServiceImpl;

/// The session-control service "IAC" of this program's IAC server: lists
/// the registered services, tells the session directory and the process id,
/// keeps the interactive and silent flags, and stops the event loop on
/// "Quit".
class IACServiceInterface : public IACServiceDispatcher {
public:
    QUARN_OBJECT(IACServiceInterface);

    /// `service` is not owned and outlives this dispatcher.
    explicit IACServiceInterface(IACServiceImpl* service);

    void dispatch(IACResult& result, const Pot& call) override;

protected:
    ~IACServiceInterface() override;

private:
    IACServiceImpl* m_service;
};

} // namespace quarn
