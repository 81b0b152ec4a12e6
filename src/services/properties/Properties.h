#pragma once

#include "base/object/Object.h"
#include "base/pot/Pot.h"
#include "base/pot/PotString.h"
#include "sys/fs/Path.h"

#include <string_view>

namespace quarn {

/// The handle on the process-wide property store (PropertiesImpl). Holds
/// nothing itself: make one as a local object wherever configuration is
/// read or written.
///
/// Keys are written "namespace::name" (runs of ":" separate parts, empty
/// parts are dropped); further parts walk into nested dictionaries. Every
/// reader takes a default, and a missing namespace, dictionary or entry
/// gives that default: a missing key is never an error.
///
/// To change one entry, take the namespace with getNamespace() and set the
/// entry in place (InPlace::Yes); a plain set would change a private copy.
class Properties : public Object {
public:
    QUARN_OBJECT(Properties);

    Properties() = default;

    virtual void setNamespace(std::string_view name, const Pot& dictionary);
    virtual Pot removeNamespace(std::string_view name);
    virtual Pot getNamespace(std::string_view name) const;
    virtual Pot keys(std::string_view key) const;
    virtual Pot namespaces() const;
    /// The value as text, or the default path's text; a Path made from a
    /// non-empty text, else the default.
    Path getPath(std::string_view key, const Path& defaultPath) const;
    /// The value converted to text (a number gives its digits, a bool
    /// "true"/"false"), or the default.
    virtual PotString getText(std::string_view key, const char* defaultText = "") const;
    virtual PotString getText(std::string_view key, const PotString& defaultText) const;
    /// The value as stored, or the default (a string becomes a bool when
    /// the default is one).
    virtual Pot get(std::string_view key, const Pot& defaultValue = Pot()) const;
    virtual double getDouble(std::string_view key, double defaultValue) const;
    virtual int32_t getInt(std::string_view key, int32_t defaultValue) const;
    virtual bool getBool(std::string_view key, bool defaultValue) const;
};

} // namespace quarn
