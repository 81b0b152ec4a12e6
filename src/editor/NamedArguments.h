#pragma once

#include "base/object/Object.h"
#include "base/pot/Pot.h"
#include "base/pot/PotString.h"

namespace quarn {

/// What the editor layer's queued entries hold: a name and the arguments
/// that go with it. A base for the queue entries only, so not registered as
/// a class of its own.
class NamedArguments : public Object {
public:
    PotString name() const override { return m_name; }
    const Pot& args() const { return m_args; }

protected:
    NamedArguments() = default;
    NamedArguments(const PotString& name, const Pot& args) : m_name(name), m_args(args) {}

private:
    PotString m_name;
    Pot m_args;
};

} // namespace quarn
