#pragma once

#include "base/object/Object.h"
#include "base/pot/Pot.h"
#include "base/pot/PotString.h"

namespace quarn {

/// A request to the IDE waiting in QuarnRequestHandler's queue: the request
/// name and its arguments.
class QuarnRequest : public Object {
    QUARN_OBJECT(QuarnRequest)

public:
    QuarnRequest() = default;
    QuarnRequest(const PotString& name, const Pot& args) : m_name(name), m_args(args) {}

    PotString name() const override { return m_name; }
    const Pot& args() const { return m_args; }

private:
    PotString m_name;
    Pot m_args;
};

} // namespace quarn
