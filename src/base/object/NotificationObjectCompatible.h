#pragma once

#include "base/object/NotificationObjectSimple.h"

namespace quarn {

/// A simple notification that carries two 32-bit numbers besides its kind
/// (written as the fields "first" and "second").
class NotificationObjectCompatible : public NotificationObjectSimple {
public:
    QUARN_OBJECT(NotificationObjectCompatible);

    explicit NotificationObjectCompatible(Object* sender = nullptr, int32_t kind = 0, int32_t first = 0,
                                          int32_t second = 0)
        : NotificationObjectSimple(sender, kind)
        , m_first(first)
        , m_second(second)
    {
    }

    virtual int32_t first() const { return m_first; }
    virtual int32_t second() const { return m_second; }
    virtual void setFirst(int32_t value) { m_first = value; }
    virtual void setSecond(int32_t value) { m_second = value; }

    void write(ObjectWriter& writer) const override;
    void read(ObjectReader& reader) override;

protected:
    std::string describeFields() const override;

private:
    int32_t m_first;
    int32_t m_second;
};

} // namespace quarn
