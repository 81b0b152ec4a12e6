#pragma once

#include "base/object/Object.h"
#include "base/pot/Pot.h"

namespace quarn {

/// Holds a value so that it can be kept in an object collection. Two holders
/// are equal when their values are (Pot::compare), and hash alike then.
class ObjectPot : public Object {
public:
    QUARN_OBJECT(ObjectPot);

    explicit ObjectPot(const Pot& value = Pot()) : m_value(value) {}

    Pot value() const override { return m_value; }
    void setValue(const Pot& value) { m_value = value; }

    std::size_t hash() const override;
    bool isEqual(const Object* other) const override;
    /// By value against another ObjectPot; by address otherwise.
    int compare(const Object* other) const override;
    ObjectPot* clone() const override { return new ObjectPot(m_value); }

private:
    Pot m_value;
};

} // namespace quarn
