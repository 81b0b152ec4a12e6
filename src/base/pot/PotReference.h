#pragma once

// The interpreter's object type, declared the way its own header does, so that
// users of `Pot` need not include the interpreter's headers.
typedef struct _object PyObject;

namespace quarn {

/// One counted reference to an interpreter object, or none: what `Pot` and
/// `PotString` hold. A copy takes a reference of its own; replacing or
/// destroying the handle gives its reference back, except after the
/// interpreter was torn down at process end, when a value still held by a
/// static object is simply forgotten.
class PotReference {
public:
    PotReference() = default;
    /// Takes over the caller's reference (null gives an empty handle).
    static PotReference adopt(PyObject* object)
    {
        PotReference reference;
        reference.m_object = object;
        return reference;
    }
    /// Takes a new reference to `object` (null gives an empty handle).
    static PotReference share(PyObject* object);

    PotReference(const PotReference& other);
    PotReference(PotReference&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    PotReference& operator=(const PotReference& other);
    PotReference& operator=(PotReference&& other) noexcept;
    ~PotReference() { reset(); }

    /// The object, borrowed; null for none.
    PyObject* get() const { return m_object; }
    /// Gives back the reference held and takes over `adopted`, which is
    /// evaluated first, so it may be made from the object held.
    void reset(PyObject* adopted = nullptr)
    {
        PyObject* old = m_object;
        m_object = adopted;
        if (old != nullptr)
            giveBack(old);
    }
    /// Hands the reference to the caller, leaving the handle empty.
    PyObject* release()
    {
        PyObject* object = m_object;
        m_object = nullptr;
        return object;
    }
    /// The held pointer itself, for interpreter calls that replace the
    /// object where it stands (a string's resize); they keep the count right.
    PyObject** slot() { return &m_object; }

private:
    // Drops one reference unless the interpreter is gone.
    static void giveBack(PyObject* object);

    PyObject* m_object = nullptr;
};

} // namespace quarn
