/*
 * Gives Pot's text conversions the text format: each call makes a fresh writer or reader, writing
 * without header and reading without context, so calls share no state.
 */
#include "base/format/SiPOFTextHooks.h"

#include "base/format/SiPOFReader.h"
#include "base/format/SiPOFWriter.h"

#include <ostream>
#include <string>

namespace quarn {

PotString siPOFToText(const Pot& value)
{
    std::string text;
    SiPOFWriter().append(value, text);
    return PotString(text);
}

Pot siPOFFromText(const PotString& text)
{
    return SiPOFReader().read(text);
}

void siPOFPrint(const Pot& value, std::ostream& out)
{
    std::string text;
    SiPOFWriter().append(value, text);
    out << text;
}

} // namespace quarn
