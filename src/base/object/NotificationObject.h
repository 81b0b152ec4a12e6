#pragma once

#include "base/object/Object.h"

#include <string>

namespace quarn {

/// What observers receive in update(): at least the sending object.
/// Notifications are made by the sender for the duration of one send and
/// are not owned by the observers; keep a clone() to hold on to one.
class NotificationObject : public Object {
public:
    QUARN_OBJECT(NotificationObject);

    explicit NotificationObject(Object* sender = nullptr) : m_sender(sender) {}

    /// The sending object, not owned; null when none was given.
    Object* sender() const { return m_sender; }
    void setSender(Object* sender) { m_sender = sender; }

    /// A printable text: the class name and the fields between lines of 40
    /// hyphens.
    virtual std::string describe() const;

    /// A new notification of the same class made from this one's written
    /// state (the sender, which has no written form, is copied as is); null
    /// when the class cannot be made by name. Owned by the caller.
    NotificationObject* clone() const override;

protected:
    /// The body that describe() frames: one "name: value" line per field.
    virtual std::string describeFields() const;
    static std::string frameDescription(const std::string& body);

private:
    Object* m_sender;
};

} // namespace quarn
