#pragma once

#include "base/object/Ref.h"
#include "services/framework/SFBaseService.h"

#include <string>
#include <string_view>

namespace quarn {

class IACServiceDispatcher;
class IACServiceImpl;

/// The handle on the IAC service: make one as a local object wherever
/// needed; every handle reaches the one IACServiceImpl, which the service
/// framework makes on first use. Before the service's initialisation command
/// ran, and after the services were shut down, every operation fails
/// quietly (false, empty text, null).
class IACService : public SFBaseService {
public:
    QUARN_OBJECT(IACService);

    IACService() = default;

    PotString serviceName() const override;

    /// See IACServiceImpl for each operation.
    bool start(std::string_view serviceName, int port) const;
    void stop() const;
    std::string serverAddress() const;
    bool addDispatcher(std::string_view name, IACServiceDispatcher* dispatcher) const;
    Ref<IACServiceDispatcher> removeDispatcher(std::string_view name) const;

    /// The working implementation, or null.
    IACServiceImpl* impl() const;
};

} // namespace quarn
