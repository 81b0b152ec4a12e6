#pragma once

#include "base/pot/Pot.h"

#include <iosfwd>

namespace quarn {

// The text form of values (Pot::toText, Pot::fromText, Pot::print) in the
// text format: written without the header line, read without a context.
// Plain functions that need no set-up, so they work before any static
// constructor runs.

PotString siPOFToText(const Pot& value);
Pot siPOFFromText(const PotString& text);
void siPOFPrint(const Pot& value, std::ostream& out);

} // namespace quarn
