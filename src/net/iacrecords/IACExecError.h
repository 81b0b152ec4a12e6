#pragma once

#include "base/pot/PotFrame.h"
#include "base/pot/PotString.h"

#include <cstdint>
#include <string_view>

namespace quarn {

/// The error record of an inter-application call: a frame of class
/// "IACExecError" with the slots "Message" (text) and "Code" (integer, 1
/// unless given). It travels through XML-RPC as a fault and is rebuilt from
/// the fault on the calling side, so either side reads the same record.
/// Copies share the frame.
class IACExecError : public PotFrame {
public:
    static constexpr const char* ClassName = "IACExecError";
    static constexpr int32_t DefaultCode = 1;
    /// The keys of the record's slots.
    static constexpr std::string_view MessageKey = "Message";
    static constexpr std::string_view CodeKey = "Code";

    explicit IACExecError(std::string_view message, int32_t code = DefaultCode);
    explicit IACExecError(const char* message, int32_t code = DefaultCode)
        : IACExecError(std::string_view(message ? message : ""), code)
    {
    }
    /// Shares `value`; use isErrorRecord() first to know what it holds.
    explicit IACExecError(const Pot& value) : PotFrame(value) {}
    virtual ~IACExecError() = default;

    IACExecError(const IACExecError&) = default;
    IACExecError& operator=(const IACExecError&) = default;

    /// True for a frame of class "IACExecError".
    static bool isErrorRecord(const Pot& value);

    PotString message() const;
    int32_t code() const;
};

} // namespace quarn
