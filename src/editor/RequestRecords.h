#pragma once

#include "base/object/Object.h"
#include "base/pot/Pot.h"
#include "base/pot/PotString.h"

namespace quarn {

/// The record of the editor layer's two queues: a name and the arguments
/// that go with it. Each queue has its own name for it (EditorAction,
/// QuarnRequest); the record itself is not registered as a class of its own.
class NamedArguments : public Object {
public:
    NamedArguments() = default;
    NamedArguments(const PotString& name, const Pot& args) : m_name(name), m_args(args) {}

    PotString name() const override { return m_name; }
    const Pot& args() const { return m_args; }

private:
    PotString m_name;
    Pot m_args;
};

/// An editor action waiting in EditorRequestHandler's queue: the action
/// name and its arguments, as the IDE sent them.
class EditorAction final : public NamedArguments {
public:
    QUARN_OBJECT(EditorAction);
    using NamedArguments::NamedArguments;
};

/// A request to the IDE waiting in QuarnRequestHandler's queue: the request
/// name and its arguments.
class QuarnRequest final : public NamedArguments {
public:
    QUARN_OBJECT(QuarnRequest);
    using NamedArguments::NamedArguments;
};

} // namespace quarn
