#pragma once

#include "base/object/Object.h"
#include "base/pot/Pot.h"
#include "base/pot/PotString.h"

namespace quarn {

/// An editor action waiting in EditorRequestHandler's queue: the action
/// name and its arguments, as the IDE sent them.
class EditorAction : public Object {
    QUARN_OBJECT(EditorAction)

public:
    EditorAction() = default;
    EditorAction(const PotString& name, const Pot& args) : m_name(name), m_args(args) {}

    PotString name() const override { return m_name; }
    const Pot& args() const { return m_args; }

private:
    PotString m_name;
    Pot m_args;
};

} // namespace quarn
