#pragma once

#include "base/object/Object.h"
#include "base/pot/PotString.h"

#include <cstddef>

namespace quarn {

/// Base of every service implementation. A service is found by name; the
/// framework (SFServiceFactory) makes sure its implementation exists, was
/// started and is shut down at the end.
///
/// Two kinds of instances exist: prototypes, made once per service by its
/// initialisation command with Registration::Registered, which enter
/// themselves in the factory (the factory owns and deletes them); and
/// working instances, made from a prototype's class through the class
/// registry on first use of a handle (default constructor, not registered).
///
/// Instances compare, hash and order by their name.
class SFBaseServiceImpl : public Object {
public:
    QUARN_OBJECT(SFBaseServiceImpl);

    enum class Registration { Registered };

    static constexpr uint32_t FlagRegistered = 0x100;
    static constexpr uint32_t FlagStarted = 0x200;

    /// A key or working instance: nothing is marked or registered.
    explicit SFBaseServiceImpl(const PotString& name);
    /// A prototype: marked registered and handed to the factory, which
    /// deletes it at shutdown. Make it with new.
    SFBaseServiceImpl(const PotString& name, Registration);
    ~SFBaseServiceImpl() override = default;

    PotString name() const override { return m_name; }
    virtual void setName(const PotString& name);
    /// Writes the name and a line feed to standard error.
    virtual void printName() const;
    /// Called on a new working instance once the factory holds it.
    virtual void onCreate() {}
    /// Called on every working instance at shutdown, before it is deleted.
    virtual void onShutdown() {}
    /// Called on a prototype when it is started.
    virtual void onStart() {}
    virtual bool isStarted() const { return hasFlag(FlagStarted); }
    virtual void markStarted() { setFlag(FlagStarted); }
    /// Called on every prototype at shutdown, before any onShutdown.
    virtual void onStop() {}
    virtual bool isRegistered() const { return hasFlag(FlagRegistered); }

    std::size_t hash() const override;
    bool isEqual(const Object* other) const override;
    /// By name, for any other service implementation; by address otherwise.
    int compare(const Object* other) const override;

private:
    PotString m_name;
    mutable std::size_t m_hash = 0;
    mutable bool m_hashKnown = false;
};

} // namespace quarn
