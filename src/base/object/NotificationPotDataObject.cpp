/*
 * Registers NotificationPotDataObject and adds its Pot value, as the field "data", after the
 * simple notification's fields when writing, reading and describing.
 */
#include "base/object/NotificationPotDataObject.h"

#include "base/object/Class.h"
#include "base/object/ObjectReader.h"
#include "base/object/ObjectWriter.h"
#include "base/pot/PotString.h"

namespace quarn {

QUARN_REGISTER_CLASS(NotificationPotDataObject, NotificationObjectSimple);

void NotificationPotDataObject::write(ObjectWriter& writer) const
{
    NotificationObjectSimple::write(writer);
    if (writer.isClassTagged())
        writer.writeClassTag("NotificationPotDataObject");
    // The class tag comes before the data only in class-tagged mode, as in the base classes.
    writer.writePot("data", m_data);
}

void NotificationPotDataObject::read(ObjectReader& reader)
{
    NotificationObjectSimple::read(reader);
    reader.readClassTag("NotificationPotDataObject");
    m_data = reader.readPot("data");
}

std::string NotificationPotDataObject::describeFields() const
{
    // The value is shown through its string form.
    return NotificationObjectSimple::describeFields() + "data: " + m_data.asString().str() + "\n";
}

} // namespace quarn
