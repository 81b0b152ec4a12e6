#pragma once

#include "base/pot/Pot.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"

#include <string_view>

namespace quarn {

/// The process-wide property store behind every `Properties` handle: a
/// dictionary from namespace name to namespace dictionary. A namespace is
/// kept as the very value handed in, so an in-place change through the
/// installer's own `Pot` is seen by every reader.
///
/// Made on first use and never destroyed: its values live in the
/// interpreter, which may already be gone when static destructors run.
class PropertiesImpl {
public:
    static PropertiesImpl& instance();

    virtual ~PropertiesImpl() = default;

    /// Installs (or replaces) a namespace.
    virtual void setNamespace(std::string_view name, const Pot& dictionary);
    /// Removes a namespace and returns it; null when there was none.
    virtual Pot removeNamespace(std::string_view name);
    /// The namespace itself (shared), or null.
    virtual Pot getNamespace(std::string_view name) const;
    /// The keys of the dictionary the key names (every part walked); an
    /// empty array when a part is missing or the value is no dictionary.
    virtual Pot keys(std::string_view key) const;
    /// The whole dictionary of namespaces.
    virtual Pot namespaces() const;
    virtual PotString getText(std::string_view key, std::string_view defaultText) const;
    /// The value the key names, or `defaultValue` when any part is missing.
    /// With a bool default a string value becomes a bool: false for
    /// "false", "0" and the empty string, true for any other string.
    virtual Pot get(std::string_view key, const Pot& defaultValue) const;
    virtual double getDouble(std::string_view key, double defaultValue) const;
    virtual int32_t getInt(std::string_view key, int32_t defaultValue) const;
    virtual bool getBool(std::string_view key, bool defaultValue) const;

protected:
    PropertiesImpl() = default;

private:
    PotDict m_namespaces;
};

} // namespace quarn
