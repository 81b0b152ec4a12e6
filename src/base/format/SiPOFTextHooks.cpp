#include "base/format/SiPOFTextHooks.h"

#include "base/format/SiPOFReader.h"
#include "base/format/SiPOFWriter.h"

#include <ostream>
#include <string>

namespace quarn {

namespace {

PotString toText(const Pot& value)
{
    std::string text;
    SiPOFWriter().append(value, text);
    return PotString(text);
}

Pot fromText(const PotString& text)
{
    return SiPOFReader().read(text);
}

void print(const Pot& value, std::ostream& out)
{
    std::string text;
    SiPOFWriter().append(value, text);
    out << text;
}

} // namespace

Pot::TextHooks siPOFTextHooks()
{
    Pot::TextHooks hooks;
    hooks.toText = &toText;
    hooks.fromText = &fromText;
    hooks.print = &print;
    return hooks;
}

} // namespace quarn
