/*
 * Registers NotificationObjectCompatible and extends its parent's write, read and description with
 * the numbers first and second, placed after the parent's fields.
 */
#include "base/object/NotificationObjectCompatible.h"

#include "base/object/Class.h"
#include "base/object/ObjectReader.h"
#include "base/object/ObjectWriter.h"

namespace quarn {

QUARN_REGISTER_CLASS(NotificationObjectCompatible, NotificationObjectSimple);

void NotificationObjectCompatible::write(ObjectWriter& writer) const
{
    NotificationObjectSimple::write(writer);
    // The tag is written only in class-tagged mode, while read() always passes the same name to
    // readClassTag.
    if (writer.isClassTagged())
        writer.writeClassTag("NotificationObjectCompatible");
    writer.writeInt("first", m_first);
    writer.writeInt("second", m_second);
}

void NotificationObjectCompatible::read(ObjectReader& reader)
{
    NotificationObjectSimple::read(reader);
    reader.readClassTag("NotificationObjectCompatible");
    // An absent field reads as 0, the same as the constructor's default.
    m_first = reader.readInt("first", 0);
    m_second = reader.readInt("second", 0);
}

std::string NotificationObjectCompatible::describeFields() const
{
    return NotificationObjectSimple::describeFields() + "first: " + std::to_string(m_first)
           + "\nsecond: " + std::to_string(m_second) + "\n";
}

} // namespace quarn
