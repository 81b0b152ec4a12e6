#pragma once

#include <cstdint>

namespace quarn {

/// An intrusive reference count; the object is destroyed when the last
/// reference is released.
///
/// Our one convention for where a count starts: an object is born with a
/// count of 1, the reference of whoever made it. The maker adopts that
/// reference into a Ref (`adoptRef(new T(...))`, or a static `T::create()`
/// that returns `Ref<T>`); each further holder adds a reference (copying a
/// Ref does it) and releases it when done. So "take a reference right after
/// construction" is the adoption of the maker's reference, not an extra
/// one, and the holder's final release deletes the object.
///
/// Classes that count references keep their destructor protected, so an
/// instance on the stack or a stray `delete` does not compile: the only way
/// out is release() at zero. addReference()/release() are public for the
/// places that hand a raw reference across (see Ref::leakRef()).
///
/// A copy of a counted object is a new object with its own count of 1;
/// counts are never copied.
class ReferenceCounter {
public:
    void addReference() const { ++m_count; }
    /// Drops one reference; at zero calls destroy(), which deletes the
    /// object. The object may be gone when this returns.
    void release() const;
    int32_t referenceCount() const { return m_count; }

protected:
    ReferenceCounter() = default;
    ReferenceCounter(const ReferenceCounter&) {}
    ReferenceCounter& operator=(const ReferenceCounter&) { return *this; }
    /// Complains (in debug builds) when the object still has more than the
    /// one reference an unshared object may die with (an exception object,
    /// say, is destroyed by the run time with its count of 1).
    virtual ~ReferenceCounter();
    /// Called at zero; deletes the object.
    virtual void destroy() const;

private:
    mutable int32_t m_count = 1;
};

} // namespace quarn
