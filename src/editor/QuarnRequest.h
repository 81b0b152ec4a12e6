#pragma once

#include "editor/NamedArguments.h"

namespace quarn {

/// A request to the IDE waiting in QuarnRequestHandler's queue: the request
/// name and its arguments.
class QuarnRequest : public NamedArguments {
public:
    QUARN_OBJECT(QuarnRequest);

    QuarnRequest() = default;
    QuarnRequest(const PotString& name, const Pot& args) : NamedArguments(name, args) {}
};

} // namespace quarn
