#pragma once

#include <cstddef>

namespace quarn {

/// Base of objects whose lifetime ends with the system layer rather than
/// with any owner: each enters itself in a process-wide registry when
/// constructed, and deleteAll() deletes every one still registered, newest
/// first, when the system layer is cleaned up. An object deleted earlier
/// leaves the registry in its destructor.
class Cleanup {
public:
    Cleanup(const Cleanup&) = delete;
    Cleanup& operator=(const Cleanup&) = delete;

    /// Deletes every registered object, newest first. Objects made while it
    /// runs are deleted too.
    static void deleteAll();
    static std::size_t registeredCount();

protected:
    Cleanup();
    virtual ~Cleanup();
};

/// A Cleanup object of which the process has one instance at a time, made on
/// first use. Each subclass keeps its instance pointer and clears it in its
/// destructor, so a use after deleteAll() makes a fresh one.
class Singleton : public Cleanup {
protected:
    Singleton() = default;
    ~Singleton() override = default;
};

} // namespace quarn
