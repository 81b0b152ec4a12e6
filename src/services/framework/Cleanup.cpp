#include "services/framework/Cleanup.h"

#include <algorithm>
#include <vector>

namespace quarn {

// Never freed: Cleanup objects may be destroyed by static destructors after
// a function-local registry would be gone.
static std::vector<Cleanup*>& registry()
{
    static std::vector<Cleanup*>* s_registry = new std::vector<Cleanup*>();
    return *s_registry;
}

Cleanup::Cleanup()
{
    registry().push_back(this);
}

Cleanup::~Cleanup()
{
    std::vector<Cleanup*>& objects = registry();
    auto found = std::find(objects.rbegin(), objects.rend(), this);
    if (found != objects.rend())
        objects.erase(std::next(found).base());
}

void Cleanup::deleteAll()
{
    // Each destructor takes its object out of the registry, and may make or
    // delete others, so take the newest one afresh every time.
    std::vector<Cleanup*>& objects = registry();
    while (!objects.empty())
        delete objects.back();
}

std::size_t Cleanup::registeredCount()
{
    return registry().size();
}

} // namespace quarn
