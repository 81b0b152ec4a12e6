#pragma once

#include "base/object/Object.h"
#include "base/object/Ref.h"
#include "base/object/ReferenceCounter.h"

namespace quarn {

/// An Object that counts references: the base for framework classes
/// shared by several owners. Born with one reference, its maker's (see
/// ReferenceCounter); make one with create() or `adoptRef(new ...)`.
class RefCounted : public Object, public ReferenceCounter {
public:
    QUARN_OBJECT(RefCounted);

    static Ref<RefCounted> create();

protected:
    RefCounted() = default;
    RefCounted(const RefCounted&) = default;
    ~RefCounted() override = default;
};

} // namespace quarn
