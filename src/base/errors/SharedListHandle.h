#pragma once

#include "base/object/Ref.h"

#include <cstddef>
#include <vector>

namespace quarn {

/// The handle half of a shared list (ErrorList, ErrorReactionList): a
/// counted `Body` of `Entry`s (a SharedEntries made by `Body::create()`).
/// Copies share one body, so an entry added through one copy shows in all;
/// clear() detaches this handle onto a new empty body and leaves the other
/// copies their entries. The body holds a reference on each entry.
template <typename Entry, typename Body>
class SharedListHandle {
public:
    /// Adds a reference to `entry` and keeps it; false (no change) for
    /// null or an entry already in the list.
    bool add(Entry* entry) { return m_body->add(entry); }
    bool add(const Ref<Entry>& entry) { return add(entry.get()); }
    bool contains(const Entry* entry) const { return m_body->contains(entry); }
    std::size_t count() const { return m_body->count(); }
    bool isEmpty() const { return count() == 0; }
    /// The entries in the order they were added. A copy: walking it is safe
    /// whatever happens to the list meanwhile.
    std::vector<Ref<Entry>> entries() const { return m_body->entries(); }
    /// Releases this handle's body and starts an empty one.
    void clear() { m_body = Body::create(); }

protected:
    SharedListHandle() : m_body(Body::create()) {}

private:
    Ref<Body> m_body;
};

} // namespace quarn
