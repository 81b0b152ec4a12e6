/*
 * Implements the result record over a shared frame: each accessor first asks isErrorRecord()
 * whether the frame is of the error class. On an error result, reads give false, an empty array,
 * null or empty text, and adds and inserts do nothing. setError() replaces the whole frame with
 * the error's.
 */
#include "net/iacrecords/IACResult.h"

#include "base/pot/PotArray.h"
#include "net/iacrecords/IACExecError.h"

namespace quarn {

namespace {

constexpr std::string_view ReturnValuesKey = "ReturnValues";

// Every call served makes a result and adds its values: the class name and
// the key are made once (measured: about 600 instructions a call).
const Pot& resultClassName()
{
    // Made once and never deleted, so the reference stays valid even during static destruction at
    // exit.
    static const Pot* s_name = new Pot(IACResult::ClassName);
    return *s_name;
}

const Pot& returnValuesKey()
{
    static const Pot* s_key = new Pot(ReturnValuesKey);
    return *s_key;
}

} // namespace

IACResult::IACResult() : PotFrame(ofClass(resultClassName())) {}

bool IACResult::isError() const
{
    return IACExecError::isErrorRecord(*this);
}

bool IACResult::ok() const
{
    if (isError())
        return false;
    // With no values added yet, element 0 is read from an absent slot, which the header documents
    // as giving false.
    return at(ReturnValuesKey).at(std::size_t{0}).asBool();
}

Pot IACResult::returnValues() const
{
    Pot values = at(ReturnValuesKey);
    if (isError() || !values.isKind(PotKind::Array))
        return PotArray();
    return values;
}

Pot IACResult::returnValue(std::size_t index) const
{
    if (isError())
        return Pot();
    Pot values = at(ReturnValuesKey);
    if (!values.isKind(PotKind::Array))
        return Pot();
    return values.at(index);
}

void IACResult::addReturnValue(const Pot& value)
{
    if (isError())
        return;
    appendToArray(returnValuesKey(), value);
}

void IACResult::insertReturnValue(std::size_t index, const Pot& value)
{
    if (isError())
        return;
    PotArray values(at(ReturnValuesKey));
    values.insert(index, value);
    set(ReturnValuesKey, values);
}

void IACResult::setError(const IACExecError& error)
{
    Pot::operator=(error);
}

PotString IACResult::message() const
{
    if (!isError())
        return PotString();
    // The cast picks the constructor that shares the frame, so message() reads this record's own
    // "Message" slot.
    return IACExecError(static_cast<const Pot&>(*this)).message();
}

} // namespace quarn
