/*
 * Registers RefCounted; create() adopts the new object's initial reference.
 */
#include "base/object/RefCounted.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(RefCounted, Object);

Ref<RefCounted> RefCounted::create()
{
    return adoptRef(new RefCounted);
}

} // namespace quarn
