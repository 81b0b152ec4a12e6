#pragma once

#include "base/object/Ref.h"
#include "net/rpc/XMLRPCHandler.h"

namespace quarn {

class IACServiceDispatcher;

/// The XML-RPC handler behind one registered IAC name: it forwards every
/// call to its dispatcher and answers with the dispatcher's IACResult (an
/// error result goes out as a fault). Holds one reference on the dispatcher
/// for as long as it lives.
class IACHandler : public XMLRPCHandler {
    QUARN_OBJECT(IACHandler)

public:
    /// Takes a reference on `dispatcher` (not null).
    explicit IACHandler(IACServiceDispatcher* dispatcher);
    ~IACHandler() override;

    IACServiceDispatcher* dispatcher() const { return m_dispatcher.get(); }
    /// True while a call is being dispatched: the handler must then not be
    /// deleted, since the request that reached it is still on its way out.
    bool isDispatching() const { return m_depth > 0; }

    /// The dispatcher's result for `call`, as a fresh IACResult frame.
    Pot dispatchCall(const Pot& call) override;

private:
    Ref<IACServiceDispatcher> m_dispatcher;
    int m_depth = 0;
};

} // namespace quarn
