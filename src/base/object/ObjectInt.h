#pragma once

#include "base/object/Object.h"

#include <cstdint>

namespace quarn {

/// Holds an integer so that it can be kept in an object collection. Equal
/// numbers make equal holders; the hash is the number.
class ObjectInt : public Object {
public:
    QUARN_OBJECT(ObjectInt);

    explicit ObjectInt(int32_t number = 0) : m_number(number) {}

    int32_t number() const { return m_number; }
    void setNumber(int32_t number) { m_number = number; }

    Pot value() const override;
    std::size_t hash() const override { return static_cast<std::size_t>(m_number); }
    bool isEqual(const Object* other) const override;
    /// By number against another ObjectInt; by address otherwise.
    int compare(const Object* other) const override;
    ObjectInt* clone() const override { return new ObjectInt(m_number); }

private:
    int32_t m_number;
};

} // namespace quarn
