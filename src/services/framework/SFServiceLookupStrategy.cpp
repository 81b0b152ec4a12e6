/*
 * Resolves a service name to a working instance: one the factory already holds is preferred, and
 * otherwise one is built from the registered prototype.
 */
#include "services/framework/SFServiceLookupStrategy.h"

#include "base/object/Class.h"
#include "base/object/ObjectManager.h"
#include "services/framework/SFBaseServiceImpl.h"
#include "services/framework/SFServiceFactory.h"

#include <memory>

namespace quarn {

SFBaseServiceImpl* SFServiceLookupStrategy::lookup()
{
    if (SFBaseServiceImpl* found = find())
        return found;
    return create();
}

SFBaseServiceImpl* SFServiceLookupStrategy::find() const
{
    return SFServiceFactory::instance().findInstance(m_name.view());
}

SFBaseServiceImpl* SFServiceLookupStrategy::create()
{
    SFServiceFactory& factory = SFServiceFactory::instance();
    SFBaseServiceImpl* prototype = factory.findPrototype(m_name.view());
    if (!prototype)
        return nullptr;
    // A service used before SFServiceFactory::start() gets its prototype started here, and start()
    // then skips it.
    if (!prototype->isStarted()) {
        prototype->onStart();
        prototype->markStarted();
    }
    Object* made = prototype->classObject()->newInstance();
    if (!made)
        return nullptr;
    // An object of an unrelated class is handed back to the object manager rather than kept.
    if (!made->isKindOf<SFBaseServiceImpl>()) {
        ObjectManager::dispose(made);
        return nullptr;
    }
    SFBaseServiceImpl* instance =
        factory.addInstance(std::unique_ptr<SFBaseServiceImpl>(static_cast<SFBaseServiceImpl*>(made)));
    // onCreate runs only once the factory holds the instance, so a lookup made inside it finds
    // this one instead of making another.
    instance->onCreate();
    return instance;
}

} // namespace quarn
