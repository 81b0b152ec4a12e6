/*
 * Registers NotificationObject and gives it a text form and cloning. describe() frames the body
 * built by the virtual describeFields(), which subclasses extend by appending their own lines.
 * clone() makes an instance of the dynamic class and copies the state through a write and read
 * round trip.
 */
#include "base/object/NotificationObject.h"

#include "base/object/Class.h"
#include "base/object/ObjectManager.h"
#include "base/object/ObjectStateReader.h"
#include "base/object/ObjectStateWriter.h"

namespace quarn {

QUARN_REGISTER_CLASS(NotificationObject, Object);

std::string NotificationObject::frameDescription(const std::string& body)
{
    const std::string rule(40, '-');
    return "\n" + rule + "\n" + body + rule + "\n";
}

std::string NotificationObject::describeFields() const
{
    std::string body = classObject()->className();
    body += "\nsender: ";
    // Only the sender's class name is printed, or "none" for a null sender.
    body += m_sender ? m_sender->classObject()->className() : "none";
    body += "\n";
    return body;
}

std::string NotificationObject::describe() const
{
    return frameDescription(describeFields());
}

NotificationObject* NotificationObject::clone() const
{
    Object* made = classObject()->newInstance();
    auto* copy = dynamic_cast<NotificationObject*>(made);
    if (!copy) {
        // An instance that is not a notification is disposed so it does not leak.
        ObjectManager::dispose(made);
        return nullptr;
    }
    ObjectStateWriter writer;
    write(writer);
    ObjectStateReader reader(writer.state());
    copy->read(reader);
    copy->setSender(m_sender);
    return copy;
}

} // namespace quarn
