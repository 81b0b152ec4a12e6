#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

class Pot;

/// The XML-RPC documents around the values: calls, success responses and
/// faults, written with no white space between the parts. Method names go
/// in as they are, unescaped, as peers of this layer expect; fault texts are
/// escaped as string values are.
namespace XMLRPCEnvelope {

inline constexpr std::string_view CallStart = "<?xml version=\"1.0\"?><methodCall><methodName>";
inline constexpr std::string_view CallAfterMethodName = "</methodName>";
inline constexpr std::string_view ParamsOpen = "<params>";
inline constexpr std::string_view ParamsClose = "</params>";
inline constexpr std::string_view ParamOpen = "<param>";
inline constexpr std::string_view ParamClose = "</param>";
inline constexpr std::string_view CallEnd = "</methodCall>";
inline constexpr std::string_view ResponseStart = "<?xml version=\"1.0\"?><methodResponse><params>";
inline constexpr std::string_view ResponseEnd = "</params></methodResponse>";
inline constexpr std::string_view FaultStart =
    "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name><value><int>";
inline constexpr std::string_view FaultMiddle =
    "</int></value></member><member><name>faultString</name><value><string>";
inline constexpr std::string_view FaultEnd = "</string></value></member></struct></value></fault></methodResponse>";
/// The members of a fault's struct, as the reader gives them back.
inline constexpr std::string_view FaultCodeKey = "faultCode";
inline constexpr std::string_view FaultStringKey = "faultString";

/// A methodCall of `methodName` with the elements of `params` (an array) as
/// its parameters; without elements there is no params element at all.
std::string call(std::string_view methodName, const Pot& params);
/// A methodResponse with `result` as its one parameter; a null result gives
/// an empty params element.
std::string response(const Pot& result);
/// A methodResponse carrying a fault.
std::string fault(int32_t code, std::string_view text);

} // namespace XMLRPCEnvelope

} // namespace quarn
