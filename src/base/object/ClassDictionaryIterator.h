#pragma once

#include <cstddef>

namespace quarn {

class Class;
class ObjectManager;

/// Walks the class dictionary, bucket by bucket. Classes must not be
/// registered during the walk (registration happens before main()).
///
///     for (ClassDictionaryIterator it; const Class* cls = it.next();) ...
class ClassDictionaryIterator {
public:
    ClassDictionaryIterator();
    /// The next class, or null at the end.
    const Class* next();

private:
    const ObjectManager& m_manager;
    std::size_t m_bucket = 0;
    std::size_t m_index = 0;
};

} // namespace quarn
