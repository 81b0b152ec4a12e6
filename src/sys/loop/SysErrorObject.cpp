/*
 * Stores an operating-system failure and formats it as a message.
 */
#include "sys/loop/SysErrorObject.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_ERROR_CLASS(SysErrorObject, ErrorObject);

SysErrorObject::SysErrorObject(std::int32_t code, std::string text, std::string context)
    : m_code(code)
    , m_text(std::move(text))
    , m_context(std::move(context))
{
}

std::string SysErrorObject::message() const
{
    // With context "write()", text "T" and code 32, this returns "write(): T (32)".
    return m_context + ": " + m_text + " (" + std::to_string(m_code) + ")";
}

} // namespace quarn
