#pragma once

#include "base/object/Object.h"

namespace quarn {

/// An object without state that stands for "no object" where a collection
/// or a call needs an Object.
class ObjectNull : public Object {
public:
    QUARN_OBJECT(ObjectNull);

    ObjectNull() = default;
    /// A shared instance, made on first use and never freed.
    static ObjectNull& instance();
    /// All null objects are alike.
    bool isEqual(const Object* other) const override;
    bool isValid() const override { return false; }
};

} // namespace quarn
