/*
 * Keeps back ends unique by name through LOGServiceBackend::isEqual, so both lookup and removal
 * match on the name rather than on the object.
 */
#include "services/log/LoggerSet.h"

#include <algorithm>

namespace quarn {

bool LoggerSet::add(const Ref<LOGServiceBackend>& backend)
{
    // Null is refused, and so is a second back end with a name already present; adding another
    // StderrLogger::create() beside one returns false.
    if (!backend || contains(*backend))
        return false;
    m_members.push_back(backend);
    return true;
}

bool LoggerSet::remove(const LOGServiceBackend& backend)
{
    auto found = std::find_if(m_members.begin(), m_members.end(),
                              [&](const Ref<LOGServiceBackend>& member) { return member->isEqual(&backend); });
    if (found == m_members.end())
        return false;
    m_members.erase(found);
    return true;
}

bool LoggerSet::contains(const LOGServiceBackend& backend) const
{
    return std::any_of(m_members.begin(), m_members.end(),
                       [&](const Ref<LOGServiceBackend>& member) { return member->isEqual(&backend); });
}

} // namespace quarn
