#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

namespace quarn {

class NotificationObject;
class Object;

/// Keeps every observer pair of the process and delivers notifications.
///
/// Each object that takes part in a pair has a node with two lists: its
/// observers, and the objects it observes. Removing a pair only clears its
/// two entries to null; the lists are compacted, and empty nodes deleted,
/// when no send is in progress (at once, or when the outermost send ends).
/// That keeps every walk in progress valid whatever observers do from
/// within update(): add or remove pairs, send again, destroy objects.
///
/// A process-wide singleton made on first use and never freed.
/// Single-threaded.
class NotificationManager {
public:
    static NotificationManager& instance();

    /// Refuses (false) a null object, an object observing itself and a pair
    /// already present; otherwise appends the pair to both lists and sets
    /// Object::FlagObserved on both objects.
    bool addObserver(Object* observed, Object* observer);
    /// Clears the pair's two entries and takes `observer` out of the batch
    /// set. False when the pair did not exist.
    bool removeObserver(Object* observed, Object* observer);

    using Filter = std::function<bool(Object* observer)>;
    /// Calls update(notification) on each observer of `sender` present when
    /// the send starts, skipping those removed meanwhile and those `filter`
    /// rejects. Nothing happens for an object without observers.
    void send(Object* sender, const NotificationObject& notification, const Filter& filter = {});

    /// Ends every pair of `object`, on both sides; called by ~Object after
    /// it has told its observers. The node stays allocated (marked for
    /// deletion) until no send is walking it.
    void removeObject(Object* object);

    bool hasObservers(const Object* observed) const;
    /// The current observers / observed objects, in order (no nulls).
    std::vector<Object*> observersOf(const Object* observed) const;
    std::vector<Object*> observedBy(const Object* observer) const;

    /// Nesting depth of send(): 0 outside any send.
    int sendingDepth() const { return m_sendingDepth; }
    /// Number of objects that have a node (for tests and diagnostics).
    std::size_t nodeCount() const { return m_nodes.size(); }

private:
    struct Node {
        Object* object;
        std::vector<Object*> observers;
        std::vector<Object*> observed;
        bool markedForCompaction = false;
    };

    NotificationManager();
    NotificationManager(const NotificationManager&) = delete;
    NotificationManager& operator=(const NotificationManager&) = delete;

    Node* findNode(const Object* object) const;
    Node* ensureNode(Object* object);
    void markForCompaction(Node* node);
    void compactIfIdle();
    void compact();

    std::unordered_map<const Object*, Node*> m_nodes;
    int m_sendingDepth = 0;
    std::vector<Node*> m_compaction;
    // Nodes of destroyed objects: out of m_nodes already, freed when idle.
    std::vector<Node*> m_deletion;
};

} // namespace quarn
