#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quarn {

class Class;
class Object;
class ReferenceCounter;

/// The class dictionary and deferred deletion.
///
/// The dictionary maps class names to class objects in a chained hash table
/// (100 buckets to start, doubled when it holds twice as many classes as
/// buckets). Walk it with ClassDictionaryIterator.
///
/// Deferred disposal: deleteLater() queues an object this layer will delete,
/// releaseLater() a reference this layer will release; runCleanup() carries
/// out what was queued. The event loop calls runCleanup() from a work turn
/// of its outermost pass only, so a queued object dies after every frame
/// that may still hold it (nested waits included) has returned.
///
/// A process-wide singleton made on first use (class registration at
/// static initialisation makes it) and never freed. Single-threaded.
class ObjectManager {
public:
    static ObjectManager& instance();

    /// Enters `cls` under its name; false (and no change) when the name is
    /// taken.
    bool registerClass(const Class* cls);
    /// The class registered under `name`, or null.
    const Class* findClass(std::string_view name) const;
    /// A new instance of the class registered under `name`, owned by the
    /// caller (see Class::newInstance); null for an unregistered name, an
    /// abstract class or one that cannot be made without arguments.
    Object* createInstance(std::string_view name) const;
    std::size_t classCount() const { return m_classCount; }
    std::size_t bucketCount() const { return m_buckets.size(); }

    /// The hash of a class name: for each byte c, h = h * 16 + c; the top
    /// four bits, when set, are folded back into the low bits and cleared.
    static uint32_t hashName(std::string_view name);

    /// Queues `object`, which the caller owns and hands over, for deletion by
    /// the next runCleanup(); an object already queued is not queued twice.
    void deleteLater(Object* object);
    /// Queues one reference on `counted`, handed over by the caller, for
    /// release by the next runCleanup(); a counted object already queued is
    /// not queued twice (the second reference stays the caller's).
    void releaseLater(const ReferenceCounter* counted);
    bool hasPendingCleanup() const { return !m_cleanup.empty(); }
    bool isPendingCleanup(const Object* object) const;
    bool isPendingCleanup(const ReferenceCounter* counted) const;
    /// Disposes of every object queued so far, oldest first. An object stays
    /// queued until it has been disposed of, so a destructor that queues
    /// another object of the same batch does not dispose of it twice;
    /// objects queued while it runs wait for the next call. Returns how many
    /// were disposed of.
    std::size_t runCleanup();

    /// Ends an object the caller owns: release() for a counted object,
    /// delete for any other. Null is ignored.
    static void dispose(Object* object);

private:
    friend class ClassDictionaryIterator;

    ObjectManager();
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    void grow();

    // Each bucket chains its classes in the order they were entered.
    std::vector<std::vector<const Class*>> m_buckets;
    std::size_t m_classCount = 0;
    struct Doomed {
        Object* owned = nullptr;                   // deleted
        const ReferenceCounter* counted = nullptr; // released
        const void* key() const { return owned ? static_cast<const void*>(owned) : counted; }
    };
    void queue(Doomed doomed);

    // Kept in queueing order so cleanup is deterministic; the set answers
    // "already queued?" until the object has been disposed of.
    std::vector<Doomed> m_cleanup;
    std::unordered_set<const void*> m_queued;
};

} // namespace quarn
