#pragma once

#include "base/object/Object.h"
#include "base/pot/PotString.h"

namespace quarn {

/// Holds a text so that it can be kept in an object collection; its name is
/// the text. Equal texts make equal holders.
class ObjectString : public Object {
public:
    QUARN_OBJECT(ObjectString);

    explicit ObjectString(const PotString& text = PotString()) : m_text(text) {}

    const PotString& text() const { return m_text; }
    void setText(const PotString& text) { m_text = text; }

    PotString name() const override { return m_text; }
    Pot value() const override;
    std::size_t hash() const override;
    bool isEqual(const Object* other) const override;
    /// By bytes against another ObjectString; by address otherwise.
    int compare(const Object* other) const override;
    ObjectString* clone() const override { return new ObjectString(m_text); }

private:
    PotString m_text;
};

} // namespace quarn
