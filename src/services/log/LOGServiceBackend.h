#pragma once

#include "base/object/RefCounted.h"
#include "base/pot/PotString.h"

#include <string_view>

namespace quarn {

/// Where log lines go. Counted by reference (born with its maker's one);
/// back ends compare equal when their names are equal.
class LOGServiceBackend : public RefCounted {
public:
    QUARN_OBJECT(LOGServiceBackend);

    /// Writes one line.
    virtual void log(int level, std::string_view category, std::string_view message) = 0;
    /// "INFO" for 0, "WARNING" for 1, "ERROR" for 2, "FATAL" for any other.
    virtual const char* levelName(int level) const;

    PotString name() const override { return m_name; }
    std::size_t hash() const override;
    bool isEqual(const Object* other) const override;
    int compare(const Object* other) const override;

protected:
    explicit LOGServiceBackend(const PotString& name) : m_name(name) {}
    ~LOGServiceBackend() override = default;

private:
    PotString m_name;
};

} // namespace quarn
