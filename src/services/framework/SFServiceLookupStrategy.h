#pragma once

#include "base/pot/PotString.h"

namespace quarn {

class SFBaseServiceImpl;

/// Finds the working instance of a service by name, or makes it: the
/// service's prototype is started if it was not, a new instance of the
/// prototype's class is made through the class registry, entered in the
/// factory and told onCreate.
class SFServiceLookupStrategy {
public:
    explicit SFServiceLookupStrategy(const PotString& name) : m_name(name) {}

    const PotString& name() const { return m_name; }
    void setName(const PotString& name) { m_name = name; }

    /// The instance, found or made; null when the service has neither an
    /// instance nor a prototype (or its class cannot be made by name).
    SFBaseServiceImpl* lookup();
    SFBaseServiceImpl* find() const;
    SFBaseServiceImpl* create();

private:
    PotString m_name;
};

} // namespace quarn
