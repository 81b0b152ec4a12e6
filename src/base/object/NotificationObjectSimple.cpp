/*
 * Registers NotificationObjectSimple and bases its identity on the kind number: hash() returns it,
 * isEqual() compares it, and write, read and describe add it after the base fields.
 */
#include "base/object/NotificationObjectSimple.h"

#include "base/object/Class.h"
#include "base/object/ObjectReader.h"
#include "base/object/ObjectWriter.h"

namespace quarn {

QUARN_REGISTER_CLASS(NotificationObjectSimple, NotificationObject);

std::size_t NotificationObjectSimple::hash() const
{
    // Kind 7 hashes to 7; equal kinds always give equal hashes, as isEqual requires.
    return static_cast<std::size_t>(kind());
}

bool NotificationObjectSimple::isEqual(const Object* other) const
{
    if (other == this)
        return true;
    // Subclasses pass this check, so a NotificationObjectCompatible equals a simple notification
    // of the same kind whatever its first and second values.
    if (!other || !other->isKindOf<NotificationObjectSimple>())
        return false;
    return static_cast<const NotificationObjectSimple*>(other)->kind() == kind();
}

void NotificationObjectSimple::write(ObjectWriter& writer) const
{
    NotificationObject::write(writer);
    if (writer.isClassTagged())
        writer.writeClassTag("NotificationObjectSimple");
    writer.writeInt("kind", m_kind);
}

void NotificationObjectSimple::read(ObjectReader& reader)
{
    NotificationObject::read(reader);
    reader.readClassTag("NotificationObjectSimple");
    // An absent "kind" reads as 0, the constructor's default.
    m_kind = reader.readInt("kind", 0);
}

std::string NotificationObjectSimple::describeFields() const
{
    return NotificationObject::describeFields() + "kind: " + std::to_string(m_kind) + "\n";
}

} // namespace quarn
