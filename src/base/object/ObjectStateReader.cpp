/*
 * Reads fields from a section Pot: in the plain mode the whole state, in the class-tagged mode the
 * dictionary that readClassTag() last selected, which starts as null, so no field is present until
 * a tag is read.
 */
#include "base/object/ObjectStateReader.h"

namespace quarn {

ObjectStateReader::ObjectStateReader(const Pot& state, Mode mode)
    : ObjectReader(mode)
    , m_state(state)
    , m_section(isClassTagged() ? Pot() : state)
{
}

bool ObjectStateReader::readClassTag(const char* className)
{
    if (!isClassTagged())
        return true;
    // A missing or non-dictionary section leaves every field absent until the next tag.
    m_section = m_state.at(Pot(className));
    return m_section.isKind(PotKind::Dict);
}

bool ObjectStateReader::hasField(const char* field) const
{
    return m_section.isKind(PotKind::Dict) && m_section.hasKey(Pot(field));
}

int32_t ObjectStateReader::readInt(const char* field, int32_t fallback) const
{
    if (!hasField(field))
        return fallback;
    return m_section.at(Pot(field)).asInt();
}

Pot ObjectStateReader::readPot(const char* field) const
{
    if (!m_section.isKind(PotKind::Dict))
        return Pot();
    return m_section.at(Pot(field));
}

} // namespace quarn
