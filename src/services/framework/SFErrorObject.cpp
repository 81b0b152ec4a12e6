/*
 * Builds service errors only through create(), whose adoptRef takes over the new object's first
 * reference instead of adding one.
 */
#include "services/framework/SFErrorObject.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_ERROR_CLASS(SFErrorObject, ErrorObject);

SFErrorObject::SFErrorObject(const std::string& text, const PotString& serviceName)
    : m_text(text)
    , m_serviceName(serviceName)
{
}

Ref<SFErrorObject> SFErrorObject::create(const std::string& text, const PotString& serviceName)
{
    return adoptRef(new SFErrorObject(text, serviceName));
}

} // namespace quarn
