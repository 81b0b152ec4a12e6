/*
 * define() and lookup() pass straight through to the definitions dictionary's set() and at().
 * importFile() answers false and addFrame() does nothing, leaving both for subclasses to override.
 */
#include "base/format/PotContext.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(PotContext, Object);

void PotContext::define(const Pot& name, const Pot& value)
{
    m_definitions.set(name, value);
}

Pot PotContext::lookup(const Pot& name) const
{
    return m_definitions.at(name);
}

bool PotContext::importFile(const Pot&)
{
    return false;
}

void PotContext::addFrame(const Pot&) {}

} // namespace quarn
