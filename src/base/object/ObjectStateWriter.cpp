/*
 * Builds a dictionary of fields. In the class-tagged mode each writeClassTag() flushes the
 * previous section into m_state and opens a new one, and state() adds the still-open section to a
 * copy, so the writer can keep writing afterwards.
 */
#include "base/object/ObjectStateWriter.h"

#include "base/object/Object.h"

namespace quarn {

ObjectStateWriter::ObjectStateWriter(Mode mode) : ObjectWriter(mode) {}

PotDict ObjectStateWriter::state() const
{
    if (m_sectionName.isNull())
        return m_state;
    PotDict state = m_state;
    state.set(m_sectionName, m_section);
    return state;
}

PotDict ObjectStateWriter::stateOf(const Object& object, Mode mode)
{
    ObjectStateWriter writer(mode);
    object.write(writer);
    return writer.state();
}

void ObjectStateWriter::flushSection()
{
    if (!m_sectionName.isNull())
        m_state.set(m_sectionName, m_section);
}

void ObjectStateWriter::writeClassTag(const char* className)
{
    flushSection();
    m_sectionName = Pot(className);
    m_section = PotDict();
}

void ObjectStateWriter::writeInt(const char* field, int32_t value)
{
    writePot(field, Pot(value));
}

void ObjectStateWriter::writePot(const char* field, const Pot& value)
{
    // A field written in the plain mode, or before any tag, goes to the top level.
    if (isClassTagged() && !m_sectionName.isNull())
        m_section.set(Pot(field), value);
    else
        m_state.set(Pot(field), value);
}

} // namespace quarn
