/*
 * Holds the registered prototypes in a vector and the working instances in a map from name to
 * list, owning both through unique_ptr. start() orders the prototypes by name and starts each one
 * not yet started. Lookups read the two collections. shutdown() empties both before any hook runs,
 * then stops the prototypes, ends the instances and deletes them.
 */
#include "services/framework/SFServiceFactory.h"

#include "services/framework/SFBaseServiceImpl.h"

#include <algorithm>

namespace quarn {

SFServiceFactory* SFServiceFactory::s_instance = nullptr;

SFServiceFactory& SFServiceFactory::instance()
{
    if (!s_instance)
        s_instance = new SFServiceFactory();
    return *s_instance;
}

SFServiceFactory::~SFServiceFactory()
{
    // Whatever shutdown() did not end (it may never have run) goes with the
    // factory; the hooks are not called any more.
    m_instances.clear();
    m_prototypes.clear();
    if (s_instance == this)
        s_instance = nullptr;
}

void SFServiceFactory::addPrototype(SFBaseServiceImpl* prototype)
{
    m_prototypes.emplace_back(prototype);
}

void SFServiceFactory::start()
{
    // stable_sort keeps registration order among prototypes of the same name; prototypes
    // registered as LOG then CFG are started CFG first.
    std::stable_sort(m_prototypes.begin(), m_prototypes.end(),
                     [](const auto& a, const auto& b) { return a->name().compare(b->name()) < 0; });
    for (const auto& prototype : m_prototypes) {
        // A prototype that create() already started on an early lookup is skipped, so onStart runs
        // once for it.
        if (!prototype->isStarted()) {
            prototype->onStart();
            prototype->markStarted();
        }
    }
}

void SFServiceFactory::shutdown()
{
    // Take everything out first: the hooks may look services up, and must
    // find neither half-ended instances nor make new ones from prototypes
    // that are stopping.
    std::vector<std::unique_ptr<SFBaseServiceImpl>> instances;
    for (auto& [name, list] : m_instances)
        for (auto& instance : list)
            instances.push_back(std::move(instance));
    m_instances.clear();
    std::vector<std::unique_ptr<SFBaseServiceImpl>> prototypes = std::move(m_prototypes);
    m_prototypes.clear();

    // Every prototype is stopped before any instance ends, in the list's order, which is name
    // order once start() has run.
    for (const auto& prototype : prototypes)
        prototype->onStop();
    for (const auto& instance : instances)
        instance->onShutdown();
    instances.clear();
    prototypes.clear();
}

SFBaseServiceImpl* SFServiceFactory::findInstance(std::string_view name) const
{
    // The transparent comparator lets the map be searched with the view, without building a
    // string.
    auto found = m_instances.find(name);
    if (found == m_instances.end())
        return nullptr;
    // The name is checked again because an instance renamed through setName stays under the key it
    // was added with; the first instance whose present name matches is returned.
    for (const auto& instance : found->second)
        if (instance->name() == name)
            return instance.get();
    return nullptr;
}

SFBaseServiceImpl* SFServiceFactory::findPrototype(std::string_view name) const
{
    for (const auto& prototype : m_prototypes)
        if (prototype->name() == name)
            return prototype.get();
    return nullptr;
}

SFBaseServiceImpl* SFServiceFactory::addInstance(std::unique_ptr<SFBaseServiceImpl> instance)
{
    SFBaseServiceImpl* raw = instance.get();
    // The key is the name at the time of adding; instances that share a name queue behind the
    // first, which findInstance returns.
    m_instances[raw->name().str()].push_back(std::move(instance));
    return raw;
}

std::size_t SFServiceFactory::instanceCount() const
{
    std::size_t count = 0;
    for (const auto& [name, list] : m_instances)
        count += list.size();
    return count;
}

std::vector<SFBaseServiceImpl*> SFServiceFactory::prototypes() const
{
    std::vector<SFBaseServiceImpl*> result;
    for (const auto& prototype : m_prototypes)
        result.push_back(prototype.get());
    return result;
}

} // namespace quarn
