#pragma once

#include "base/pot/Pot.h"

namespace quarn {

/// The text form of values (Pot::toText, Pot::fromText, Pot::print) in the
/// text format: written without the header line, read without a context.
Pot::TextHooks siPOFTextHooks();

} // namespace quarn
