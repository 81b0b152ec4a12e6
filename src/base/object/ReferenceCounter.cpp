/*
 * Implements the count: release() decrements and calls the virtual destroy() at zero, which
 * deletes through the virtual destructor.
 */
#include "base/object/ReferenceCounter.h"

#include <cassert>

namespace quarn {

ReferenceCounter::~ReferenceCounter()
{
    assert(m_count <= 1 && "destroying an object that others still hold");
}

void ReferenceCounter::release() const
{
    assert(m_count > 0 && "release without a reference");
    if (--m_count == 0)
        destroy();
}

void ReferenceCounter::destroy() const
{
    delete this;
}

} // namespace quarn
