#pragma once

#include "base/object/NotificationObjectSimple.h"
#include "base/pot/Pot.h"

namespace quarn {

/// A simple notification that carries a value; the value travels as the
/// field "data" when the notification is written or read (and so survives
/// clone()).
class NotificationPotDataObject : public NotificationObjectSimple {
public:
    QUARN_OBJECT(NotificationPotDataObject);

    explicit NotificationPotDataObject(Object* sender = nullptr, int32_t kind = 0, const Pot& data = Pot())
        : NotificationObjectSimple(sender, kind)
        , m_data(data)
    {
    }

    virtual const Pot& data() const { return m_data; }
    virtual void setData(const Pot& data) { m_data = data; }

    /// Field "data" after the base's fields.
    void write(ObjectWriter& writer) const override;
    void read(ObjectReader& reader) override;

protected:
    std::string describeFields() const override;

private:
    Pot m_data;
};

} // namespace quarn
