#pragma once

#include "base/object/Ref.h"
#include "services/log/LOGServiceBackend.h"

#include <cstddef>
#include <vector>

namespace quarn {

/// The back ends of a log service: a set by name (adding a back end whose
/// name is present changes nothing), kept in the order of adding. Holds one
/// reference on each member.
class LoggerSet {
public:
    /// False when a back end of that name is present already.
    bool add(const Ref<LOGServiceBackend>& backend);
    bool remove(const LOGServiceBackend& backend);
    bool contains(const LOGServiceBackend& backend) const;
    std::size_t size() const { return m_members.size(); }
    bool empty() const { return m_members.empty(); }

    /// A snapshot, so a back end may change the set while being called.
    std::vector<Ref<LOGServiceBackend>> members() const { return m_members; }

private:
    std::vector<Ref<LOGServiceBackend>> m_members;
};

} // namespace quarn
