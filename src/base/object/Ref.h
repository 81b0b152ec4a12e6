#pragma once

#include <compare>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace quarn {

/// An owning handle on one reference of a ReferenceCounter object; may be
/// null. Copying adds a reference, destruction releases it.
///
/// Constructing from a raw pointer adds a reference (the pointer's current
/// holders keep theirs): use it to protect an object across a call that may
/// release it, e.g. `Ref<Foo> protector(this);`. A freshly made object
/// already carries its maker's reference: take it over with adoptRef().
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(T* object) : m_object(object)
    {
        if (m_object)
            m_object->addReference();
    }
    Ref(const Ref& other) : Ref(other.m_object) {}
    Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> Ref(Ref<U>&& other)
    noexcept : m_object(other.leakRef()) {}

    ~Ref()
    {
        if (m_object)
            m_object->release();
    }

    Ref& operator=(const Ref& other)
    {
        Ref(other).swap(*this);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept
    {
        Ref(std::move(other)).swap(*this);
        return *this;
    }
    Ref& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    /// Takes over one reference the caller already owns.
    static Ref adopt(T* object)
    {
        Ref ref;
        ref.m_object = object;
        return ref;
    }

    /// Gives up the reference without releasing it: the caller now owns it
    /// and must release it (or adopt it again).
    [[nodiscard]] T* leakRef() { return std::exchange(m_object, nullptr); }

    void reset() { Ref().swap(*this); }
    void swap(Ref& other) noexcept { std::swap(m_object, other.m_object); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    template <typename U>
    bool operator==(const Ref<U>& other) const
    {
        return m_object == other.get();
    }
    bool operator==(const T* other) const { return m_object == other; }
    bool operator==(std::nullptr_t) const { return m_object == nullptr; }

private:
    T* m_object = nullptr;
};

/// Takes over the maker's reference of a new object:
/// `Ref<Foo> foo = adoptRef(new Foo(...));`
template <typename T>
Ref<T> adoptRef(T* object)
{
    return Ref<T>::adopt(object);
}

} // namespace quarn
