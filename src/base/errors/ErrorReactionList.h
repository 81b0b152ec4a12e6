#pragma once

#include "base/errors/ErrorReactionListImpl.h"
#include "base/object/Object.h"
#include "base/object/Ref.h"

#include <cstddef>
#include <vector>

namespace quarn {

/// A handle on a shared list of reactions. Copies share one body, so an
/// entry added through one copy shows in all; clear() detaches this handle
/// onto a new empty body and leaves the other copies their entries. The
/// body holds a reference on each entry.
class ErrorReactionList : public Object {
    QUARN_OBJECT(ErrorReactionList)

public:
    ErrorReactionList();
    ErrorReactionList(const ErrorReactionList& other);
    ErrorReactionList& operator=(const ErrorReactionList& other);
    ~ErrorReactionList() override;

    /// Adds a reference to `entry` and keeps it; false (no change) for
    /// null or an entry already in the list.
    bool add(ErrorReaction* entry);
    bool add(const Ref<ErrorReaction>& entry) { return add(entry.get()); }
    bool contains(const ErrorReaction* entry) const;
    std::size_t count() const;
    bool isEmpty() const { return count() == 0; }
    /// The entries in the order they were added. A copy: walking it is safe
    /// whatever happens to the list meanwhile.
    std::vector<Ref<ErrorReaction>> entries() const;
    /// Releases this handle's body and starts an empty one.
    void clear();

private:
    Ref<ErrorReactionListImpl> m_impl;
};

} // namespace quarn
