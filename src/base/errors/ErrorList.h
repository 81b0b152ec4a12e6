#pragma once

#include "base/errors/ErrorListImpl.h"
#include "base/object/Object.h"
#include "base/object/Ref.h"

#include <cstddef>
#include <vector>

namespace quarn {

/// A handle on a shared list of errors. Copies share one body, so an
/// entry added through one copy shows in all; clear() detaches this handle
/// onto a new empty body and leaves the other copies their entries. The
/// body holds a reference on each entry.
class ErrorList : public Object {
    QUARN_OBJECT(ErrorList)

public:
    ErrorList();
    ErrorList(const ErrorList& other);
    ErrorList& operator=(const ErrorList& other);
    ~ErrorList() override;

    /// Adds a reference to `entry` and keeps it; false (no change) for
    /// null or an entry already in the list.
    bool add(ErrorObject* entry);
    bool add(const Ref<ErrorObject>& entry) { return add(entry.get()); }
    bool contains(const ErrorObject* entry) const;
    std::size_t count() const;
    bool isEmpty() const { return count() == 0; }
    /// The entries in the order they were added. A copy: walking it is safe
    /// whatever happens to the list meanwhile.
    std::vector<Ref<ErrorObject>> entries() const;
    /// Releases this handle's body and starts an empty one.
    void clear();

private:
    Ref<ErrorListImpl> m_impl;
};

} // namespace quarn
