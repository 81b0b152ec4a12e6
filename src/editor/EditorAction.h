#pragma once

#include "editor/NamedArguments.h"

namespace quarn {

/// An editor action waiting in EditorRequestHandler's queue: the action
/// name and its arguments, as the IDE sent them.
class EditorAction : public NamedArguments {
public:
    QUARN_OBJECT(EditorAction);

    EditorAction() = default;
    EditorAction(const PotString& name, const Pot& args) : NamedArguments(name, args) {}
};

} // namespace quarn
