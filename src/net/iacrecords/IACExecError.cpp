#include "net/iacrecords/IACExecError.h"

namespace quarn {

IACExecError::IACExecError(std::string_view message, int32_t code) : PotFrame(ClassName)
{
    set(MessageKey, Pot(message));
    set(CodeKey, Pot(code));
}

bool IACExecError::isErrorRecord(const Pot& value)
{
    // The class name is null for anything but a frame.
    const Pot name = PotFrame(value).className();
    return name.kind() == PotKind::String && PotString(name) == ClassName;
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
