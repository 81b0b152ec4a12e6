/*
 * Stores properties as a dictionary of namespaces and resolves split keys through nested
 * dictionaries. Every typed reader goes through get(), which supplies the default for any missing
 * step and turns a string into a bool when the default is a bool.
 */
#include "services/properties/PropertiesImpl.h"

#include "base/pot/PotArray.h"
#include "services/properties/PropertyKey.h"

#include <vector>

namespace quarn {

PropertiesImpl& PropertiesImpl::instance()
{
    // Made on first use and never deleted, so the store stays usable while other objects end at
    // process exit.
    static PropertiesImpl* s_instance = new PropertiesImpl();
    return *s_instance;
}

void PropertiesImpl::setNamespace(std::string_view name, const Pot& dictionary)
{
    // Replaces the whole namespace; entries of the old dictionary do not carry over.
    m_namespaces.set(Pot(name), dictionary);
}

Pot PropertiesImpl::removeNamespace(std::string_view name)
{
    Pot key(name);
    Pot removed = m_namespaces.at(key);
    m_namespaces.remove(key);
    return removed;
}

Pot PropertiesImpl::getNamespace(std::string_view name) const
{
    return m_namespaces.at(Pot(name));
}

Pot PropertiesImpl::keys(std::string_view key) const
{
    Pot current = m_namespaces;
    for (const std::string& part : PropertyKey::split(key)) {
        // Unlike in get(), the last part is walked too: for "app::log" the keys of the dictionary
        // at app, log are listed, and any missing step gives an empty array.
        current = current.at(Pot(std::string_view(part)));
        if (current.isNull())
            return PotArray();
    }
    if (!current.isKind(PotKind::Dict))
        return PotArray();
    return PotDict(current).keys();
}

Pot PropertiesImpl::namespaces() const
{
    return m_namespaces;
}

Pot PropertiesImpl::get(std::string_view key, const Pot& defaultValue) const
{
    std::vector<std::string> parts = PropertyKey::split(key);
    if (parts.empty())
        return defaultValue;
    Pot current = m_namespaces;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        current = current.at(Pot(std::string_view(parts[i])));
        if (current.isNull())
            return defaultValue;
    }
    Pot value = current.at(Pot(std::string_view(parts.back())));
    if (value.isNull())
        return defaultValue;
    // Only a string read with a bool default converts: "", "false" and "0" give false, and any
    // other text, such as "no", gives true.
    if (defaultValue.kind() == PotKind::Bool && value.kind() == PotKind::String) {
        PotString text = value.asString();
        return Pot(!(text.empty() || text == "false" || text == "0"));
    }
    return value;
}

PotString PropertiesImpl::getText(std::string_view key, std::string_view defaultText) const
{
    return get(key, Pot(defaultText)).asString();
}

double PropertiesImpl::getDouble(std::string_view key, double defaultValue) const
{
    return get(key, Pot(defaultValue)).asDouble();
}

int32_t PropertiesImpl::getInt(std::string_view key, int32_t defaultValue) const
{
    return get(key, Pot(defaultValue)).asInt();
}

bool PropertiesImpl::getBool(std::string_view key, bool defaultValue) const
{
    return get(key, Pot(defaultValue)).asBool();
}

} // namespace quarn
