#include "net/iacrecords/IACExecError.h"

namespace quarn {

const Pot& IACExecError::messageKey()
{
    static const Pot* key = new Pot("Message");
    return *key;
}

const Pot& IACExecError::codeKey()
{
    static const Pot* key = new Pot("Code");
    return *key;
}
IACExecError::IACExecError(std::string_view message, int32_t code)
    : PotFrame(ClassName)
{
    set(messageKey(), Pot(message));
    set(codeKey(), Pot(code));
}

bool IACExecError::isErrorRecord(const Pot& value)
{
    return value.kind() == PotKind::Frame && PotFrame(value).className().asString() == ClassName;
}

PotString IACExecError::message() const
{
    return at(messageKey()).asString();
}

int32_t IACExecError::code() const
{
    return at(codeKey()).asInt();
}

} // namespace quarn
