#pragma once

#include <cstdint>
#include <string>

#include "base/errors/ErrorObject.h"

namespace quarn {

/// An operating-system failure as reported by an error event: the errno
/// value, the system's text for it and the failing operation's name.
/// Its message reads "<context>: <text> (<code>)".
class SysErrorObject : public ErrorObject {
public:
    QUARN_OBJECT(SysErrorObject);
    [[noreturn]] void raise() const override;
    Ref<ErrorObject> cloneError() const override;

    SysErrorObject(std::int32_t code = 0, std::string text = {}, std::string context = {});

    std::int32_t code() const { return m_code; }
    const std::string& text() const { return m_text; }
    const std::string& context() const { return m_context; }

    std::string message() const override;

protected:
    SysErrorObject(const SysErrorObject& other) = default;
    ~SysErrorObject() override = default;

private:
    std::int32_t m_code;
    std::string m_text;
    std::string m_context;
};

} // namespace quarn
