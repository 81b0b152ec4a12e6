#pragma once

#include "base/object/NotificationObject.h"

#include <cstdint>

namespace quarn {

/// A notification with a kind number chosen by its sender (for example the
/// read/write/end kinds of an I/O handler). Its hash is the kind, and two
/// simple notifications are equal when their kinds are.
class NotificationObjectSimple : public NotificationObject {
public:
    QUARN_OBJECT(NotificationObjectSimple);

    explicit NotificationObjectSimple(Object* sender = nullptr, int32_t kind = 0)
        : NotificationObject(sender)
        , m_kind(kind)
    {
    }

    virtual int32_t kind() const { return m_kind; }
    virtual void setKind(int32_t kind) { m_kind = kind; }

    std::size_t hash() const override;
    bool isEqual(const Object* other) const override;

    /// Field "kind" after the base's fields.
    void write(ObjectWriter& writer) const override;
    void read(ObjectReader& reader) override;

protected:
    std::string describeFields() const override;

private:
    int32_t m_kind;
};

} // namespace quarn
