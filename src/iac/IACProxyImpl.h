#pragma once

#include "net/rpc/XMLRPCProxy.h"

namespace quarn {

/// The connection behind an IACProxy: an XML-RPC client with nothing of
/// its own.
class IACProxyImpl : public XMLRPCProxy {
public:
    QUARN_OBJECT(IACProxyImpl);

    IACProxyImpl();
    ~IACProxyImpl() override;
};

} // namespace quarn
