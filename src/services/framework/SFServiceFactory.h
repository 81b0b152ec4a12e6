#pragma once

#include "base/pot/PotString.h"
#include "services/framework/Cleanup.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class SFBaseServiceImpl;

/// The registry of services: the prototypes that the initialisation
/// commands registered, in registration order, and the working instances
/// made for each service name. Owns both. One per process, made on first
/// use; unlike most singletons it ends at shutdown, deleted by
/// Cleanup::deleteAll() before the system layer is shut down, so that the
/// services it owns end while the loop and the interpreter are still up.
class SFServiceFactory : public Singleton {
public:
    static SFServiceFactory& instance();

    /// Takes ownership of a registered prototype (called by the registering
    /// constructor of SFBaseServiceImpl).
    void addPrototype(SFBaseServiceImpl* prototype);

    /// Sorts the prototypes by name, then starts (onStart, markStarted) each
    /// one that is not started yet.
    void start();
    /// onStop on every prototype, then onShutdown on every instance, then
    /// deletes all instances and all prototypes. The factory is empty after.
    void shutdown();

    /// The working instance of the service, or null.
    SFBaseServiceImpl* findInstance(std::string_view name) const;
    /// The prototype of the service, or null.
    SFBaseServiceImpl* findPrototype(std::string_view name) const;
    /// Enters a working instance under its name and returns it.
    SFBaseServiceImpl* addInstance(std::unique_ptr<SFBaseServiceImpl> instance);

    std::size_t prototypeCount() const { return m_prototypes.size(); }
    std::size_t instanceCount() const;
    /// The prototypes in their present order.
    std::vector<SFBaseServiceImpl*> prototypes() const;

private:
    SFServiceFactory() = default;
    ~SFServiceFactory() override;

    std::map<std::string, std::vector<std::unique_ptr<SFBaseServiceImpl>>, std::less<>> m_instances;
    std::vector<std::unique_ptr<SFBaseServiceImpl>> m_prototypes;

    static SFServiceFactory* s_instance;
};

} // namespace quarn
