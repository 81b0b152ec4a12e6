/*
 * Gives log back ends level names and a name-based identity: back ends with equal names hash,
 * compare and test equal alike, which LoggerSet relies on to keep one per name.
 */
#include "services/log/LOGServiceBackend.h"

#include "base/object/Class.h"

#include <functional>

namespace quarn {

QUARN_REGISTER_CLASS(LOGServiceBackend, RefCounted);

// Process-wide constant texts, ready before any line is logged.
static const char* const LevelNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};

const char* LOGServiceBackend::levelName(int level) const
{
    // Only 0, 1 and 2 index their own names; -1 and 7 both give "FATAL".
    return (level >= 0 && level <= 2) ? LevelNames[level] : LevelNames[3];
}

std::size_t LOGServiceBackend::hash() const
{
    return std::hash<std::string_view>()(m_name.view());
}

bool LOGServiceBackend::isEqual(const Object* other) const
{
    return other == this || (other && compare(other) == 0);
}

int LOGServiceBackend::compare(const Object* other) const
{
    if (!other || !other->isKindOf<LOGServiceBackend>())
        return Object::compare(other);
    return m_name.compare(static_cast<const LOGServiceBackend*>(other)->m_name);
}

} // namespace quarn
