/*
 * Builds and reads the error record, with its slot keys held as Pot values made once on first use.
 * isErrorRecord() checks the value's kind before it views it as a frame.
 */
#include "net/records/IACExecError.h"

namespace quarn {

namespace {

const Pot& messageKey()
{
    static const Pot* key = new Pot("Message");
    return *key;
}

const Pot& codeKey()
{
    static const Pot* key = new Pot("Code");
    return *key;
}

} // namespace

IACExecError::IACExecError(std::string_view message, int32_t code)
    : PotFrame(ClassName)
{
    set(messageKey(), Pot(message));
    set(codeKey(), Pot(code));
}

bool IACExecError::isErrorRecord(const Pot& value)
{
    // A value that is not a frame fails here without its class name being read.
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
