#pragma once

#include "base/pot/PotFrame.h"
#include "base/pot/PotString.h"

#include <cstddef>

namespace quarn {

class IACExecError;

/// The result record of an inter-application call: a frame of class
/// "IACResult" whose slot "ReturnValues" is an array, by convention a bool
/// status first (true for success), then the call's results. A result whose
/// frame is of class "IACExecError" is an error result: it carries the error
/// record instead of return values. Copies share the frame.
class [[nodiscard]] IACResult : public PotFrame {
public:
    static constexpr const char* ClassName = "IACResult";

    /// A result holding only its class name; "ReturnValues" comes with the
    /// first value added.
    IACResult();
    /// Shares `value` as it is: a frame of class "IACExecError" reads as an
    /// error result.
    explicit IACResult(const Pot& value) : PotFrame(value) {}
    virtual ~IACResult() = default;

    IACResult(const IACResult&) = default;
    IACResult& operator=(const IACResult&) = default;

    bool isError() const;
    /// False for an error result; else element 0 of "ReturnValues" as a
    /// bool, false when there is none.
    bool ok() const;
    /// The "ReturnValues" array; an empty array for an error result.
    Pot returnValues() const;
    /// Element `index` of "ReturnValues"; null for an error result or out of
    /// range.
    Pot returnValue(std::size_t index) const;
    /// Append or insert a value; nothing on an error result.
    void addReturnValue(const Pot& value);
    void insertReturnValue(std::size_t index, const Pot& value);
    /// Makes this result share the error's frame: it becomes an error result.
    void setError(const IACExecError& error);
    /// The error's "Message" for an error result; empty text otherwise.
    PotString message() const;
};

} // namespace quarn
