#pragma once

#include "base/object/Ref.h"
#include "net/rpc/XMLRPCHandler.h"

namespace quarn {

class IACServiceDispatcher;

/// The XML-RPC handler behind one registered IAC name: it forwards every
/// call to its dispatcher and answers with the dispatcher's IACResult (an
/// error result goes out as a fault). Holds one reference on the dispatcher
/// for as long as it lives. Counted (see HTTPRequestHandler): the IAC
/// service's registry owns it for the life of its name, the server's route
/// and a connection serving a call hold references besides.
class IACHandler : public XMLRPCHandler {
public:
    QUARN_OBJECT(IACHandler);

    /// Takes a reference on `dispatcher` (not null).
    explicit IACHandler(IACServiceDispatcher* dispatcher);
    ~IACHandler() override;

    IACServiceDispatcher* dispatcher() const { return m_dispatcher.get(); }

    /// The dispatcher's result for `call`, as a fresh IACResult frame.
    Pot dispatchCall(const Pot& call) override;
    /// The dispatcher's answer to a plain call, when it gives one that way.
    bool answerPlainCall(const XMLRPCCallView& call, std::string& body) override;

private:
    Ref<IACServiceDispatcher> m_dispatcher;
};

} // namespace quarn
