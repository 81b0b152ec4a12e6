/*
 * Keeps a two-sided table of observer pairs keyed by object address and delivers notifications
 * along it. addObserver and removeObserver edit both partners' nodes. Removal only nulls entries
 * and queues the nodes; compact() runs only when m_sendingDepth is zero and drops the nulls,
 * clears FlagObserved on nodes left without pairs and frees dead nodes. send() raises the depth
 * while it walks, so nested sends, removals and object deaths inside update() never free or shrink
 * a list being walked. Each removal also tells BatchNotificationManager to forget the object.
 */
#include "base/object/NotificationManager.h"

#include "base/object/BatchNotificationManager.h"
#include "base/object/Object.h"

#include <algorithm>

namespace quarn {

NotificationManager& NotificationManager::instance()
{
    // Never freed: objects may still leave the manager while statics are
    // being destroyed at exit.
    static NotificationManager* s_instance = new NotificationManager;
    return *s_instance;
}

NotificationManager::NotificationManager()
{
    // Room for 100 objects before the table has to rehash.
    m_nodes.reserve(100);
}

NotificationManager::Node* NotificationManager::findNode(const Object* object) const
{
    auto it = m_nodes.find(object);
    return it == m_nodes.end() ? nullptr : it->second;
}

NotificationManager::Node* NotificationManager::ensureNode(Object* object)
{
    // operator[] inserts a null entry for an unknown object, which the check below replaces with a
    // new node; an existing node is returned as is.
    Node*& node = m_nodes[object];
    if (!node)
        node = new Node{object, {}, {}};
    return node;
}

bool NotificationManager::addObserver(Object* observed, Object* observer)
{
    if (!observed || !observer || observed == observer)
        return false;
    // findNode rather than ensureNode, so a refused duplicate creates no node.
    if (Node* node = findNode(observed)) {
        if (std::find(node->observers.begin(), node->observers.end(), observer) != node->observers.end())
            return false;
    }
    // Both sides are recorded so that removeObject can reach every partner from either node.
    ensureNode(observed)->observers.push_back(observer);
    ensureNode(observer)->observed.push_back(observed);
    // The flag stays set until compact() finds the node with both lists empty.
    observed->setFlag(Object::FlagObserved);
    observer->setFlag(Object::FlagObserved);
    return true;
}

bool NotificationManager::removeObserver(Object* observed, Object* observer)
{
    Node* observedNode = findNode(observed);
    Node* observerNode = findNode(observer);
    // An object without a node takes part in no pair, so the pair cannot exist.
    if (!observedNode || !observerNode)
        return false;
    auto entry = std::find(observedNode->observers.begin(), observedNode->observers.end(), observer);
    if (entry == observedNode->observers.end())
        return false;
    *entry = nullptr;
    auto back = std::find(observerNode->observed.begin(), observerNode->observed.end(), observed);
    if (back != observerNode->observed.end())
        *back = nullptr;
    BatchNotificationManager::instance().forget(observer);
    // Both nodes are queued; they are compacted at once when no send runs, otherwise when the
    // outermost send ends.
    markForCompaction(observedNode);
    markForCompaction(observerNode);
    compactIfIdle();
    return true;
}

void NotificationManager::removeObject(Object* object)
{
    Node* node = findNode(object);
    // Done before the node check, so an object that never had a pair still leaves the batch
    // bookkeeping.
    BatchNotificationManager::instance().forget(object);
    if (!node)
        return;
    // For each partner the back entry naming this object is nulled and the partner queued; this
    // node's own entry is nulled too, so a send still walking this node skips it.
    for (Object*& observer : node->observers) {
        if (!observer)
            continue;
        if (Node* other = findNode(observer)) {
            std::replace(other->observed.begin(), other->observed.end(), object, static_cast<Object*>(nullptr));
            markForCompaction(other);
        }
        observer = nullptr;
    }
    for (Object*& observed : node->observed) {
        if (!observed)
            continue;
        if (Node* other = findNode(observed)) {
            std::replace(other->observers.begin(), other->observers.end(), object, static_cast<Object*>(nullptr));
            markForCompaction(other);
        }
        observed = nullptr;
    }
    // The address may be reused by a new object at once, so the node leaves
    // the table now; a send may still be walking it, so it is freed later.
    m_nodes.erase(object);
    // With object null, compact() neither looks the node up nor frees it; it is freed only from
    // m_deletion.
    node->object = nullptr;
    m_deletion.push_back(node);
    compactIfIdle();
}

void NotificationManager::send(Object* sender, const NotificationObject& notification, const Filter& filter)
{
    // A sender without a node has no observers: nothing is sent and the depth is untouched.
    Node* node = findNode(sender);
    if (!node)
        return;
    // While the depth is above zero compact() does not run, so the lists keep their positions and
    // no node is freed during the walk.
    ++m_sendingDepth;
    BatchNotificationManager& batch = BatchNotificationManager::instance();
    // Observers appended during the walk are beyond `count`: they do not get
    // this send. Indexing (not iterators) survives the list growing.
    const std::size_t count = node->observers.size();
    for (std::size_t i = 0; i < count; ++i) {
        Object* observer = node->observers[i];
        if (!observer)
            continue;
        // Rejected observers are skipped before the batch manager sees them.
        if (filter && !filter(observer))
            continue;
        batch.aboutToDeliver(observer);
        // The batch notification may have removed the pair.
        if (node->observers[i] != observer)
            continue;
        observer->update(notification);
    }
    --m_sendingDepth;
    // Only the outermost send compacts: if A's update() sends B, B's decrement leaves 1 and
    // nothing is compacted; A's decrement reaches 0 and compacts.
    compactIfIdle();
}

bool NotificationManager::hasObservers(const Object* observed) const
{
    Node* node = findNode(observed);
    // Nulled entries waiting for compaction do not count as observers.
    return node && std::any_of(node->observers.begin(), node->observers.end(), [](Object* o) { return o; });
}

std::vector<Object*> NotificationManager::observersOf(const Object* observed) const
{
    std::vector<Object*> result;
    if (Node* node = findNode(observed))
        std::copy_if(node->observers.begin(), node->observers.end(), std::back_inserter(result),
                     [](Object* o) { return o; });
    return result;
}

std::vector<Object*> NotificationManager::observedBy(const Object* observer) const
{
    std::vector<Object*> result;
    if (Node* node = findNode(observer))
        std::copy_if(node->observed.begin(), node->observed.end(), std::back_inserter(result),
                     [](Object* o) { return o; });
    return result;
}

void NotificationManager::markForCompaction(Node* node)
{
    // The flag keeps a node from being queued twice between compactions.
    if (node->markedForCompaction)
        return;
    node->markedForCompaction = true;
    m_compaction.push_back(node);
}

void NotificationManager::compactIfIdle()
{
    if (m_sendingDepth == 0)
        compact();
}

void NotificationManager::compact()
{
    // Take the lists first: nothing below calls out, but keep the loop
    // independent of what it frees.
    std::vector<Node*> marked;
    marked.swap(m_compaction);
    for (Node* node : marked) {
        node->markedForCompaction = false;
        // Every null left by removals is erased; the remaining entries keep their order.
        std::erase(node->observers, nullptr);
        std::erase(node->observed, nullptr);
        // Dead nodes (object null) and nodes still in a pair are kept; only a live object with
        // both lists empty loses its node.
        if (!node->object || !node->observers.empty() || !node->observed.empty())
            continue;
        // The object takes part in no pair any more.
        node->object->clearFlag(Object::FlagObserved);
        m_nodes.erase(node->object);
        node->object = nullptr;
        m_deletion.push_back(node);
    }
    std::vector<Node*> doomed;
    // Dead nodes, from removeObject and from the loop above, are freed last, after the loop no
    // longer touches them.
    doomed.swap(m_deletion);
    for (Node* node : doomed)
        delete node;
}

} // namespace quarn
