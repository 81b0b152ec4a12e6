/*
 * Forwards each call on the handle to the single PropertiesImpl, so every Properties object reads
 * and writes the same store and can be made and dropped freely.
 */
#include "services/properties/Properties.h"

#include "base/object/Class.h"
#include "services/properties/PropertiesImpl.h"

namespace quarn {

QUARN_REGISTER_CLASS(Properties, Object);

void Properties::setNamespace(std::string_view name, const Pot& dictionary)
{
    PropertiesImpl::instance().setNamespace(name, dictionary);
}

Pot Properties::removeNamespace(std::string_view name)
{
    return PropertiesImpl::instance().removeNamespace(name);
}

Pot Properties::getNamespace(std::string_view name) const
{
    return PropertiesImpl::instance().getNamespace(name);
}

Pot Properties::keys(std::string_view key) const
{
    return PropertiesImpl::instance().keys(key);
}

Pot Properties::namespaces() const
{
    return PropertiesImpl::instance().namespaces();
}

Path Properties::getPath(std::string_view key, const Path& defaultPath) const
{
    // The default path's text is the fallback, so a missing key gives it back as text; a key
    // stored as an empty string also ends in defaultPath, since empty text never becomes a Path.
    PotString text = getText(key, PotString(std::string_view(defaultPath.text())));
    return text.empty() ? defaultPath : Path(text.view());
}

PotString Properties::getText(std::string_view key, const char* defaultText) const
{
    // A null default pointer is treated as empty text rather than passed on.
    return PropertiesImpl::instance().getText(key, defaultText ? defaultText : "");
}

PotString Properties::getText(std::string_view key, const PotString& defaultText) const
{
    return PropertiesImpl::instance().getText(key, defaultText.view());
}

Pot Properties::get(std::string_view key, const Pot& defaultValue) const
{
    return PropertiesImpl::instance().get(key, defaultValue);
}

double Properties::getDouble(std::string_view key, double defaultValue) const
{
    return PropertiesImpl::instance().getDouble(key, defaultValue);
}

int32_t Properties::getInt(std::string_view key, int32_t defaultValue) const
{
    return PropertiesImpl::instance().getInt(key, defaultValue);
}

bool Properties::getBool(std::string_view key, bool defaultValue) const
{
    return PropertiesImpl::instance().getBool(key, defaultValue);
}

} // namespace quarn
