#include "net/iacrecords/IACExecError.h"

namespace quarn {

IACExecError::IACExecError(std::string_view message, int32_t code) : PotFrame(ClassName)
{
    set(MessageKey, Pot(message));
    set(CodeKey, Pot(code));
}

bool IACExecError::isErrorRecord(const Pot& value)
{
    return value.kind() == PotKind::Frame && PotFrame(value).className().asString() == ClassName;
}

PotString IACExecError::message() const
{
    return at(MessageKey).asString();
}

int32_t IACExecError::code() const
{
    return at(CodeKey).asInt();
}

} // namespace quarn
