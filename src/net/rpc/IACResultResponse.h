#pragma once

#include <string>

namespace quarn {

class Pot;

/// The response document of a successful IACResult written from its return
/// values, without the record made first: byte for byte what
/// XMLRPCEnvelope::response() writes for the result's frame.
namespace IACResultResponse {

/// The response of a result whose "ReturnValues" are [status].
void write(bool status, std::string& body);
/// The response of a result whose "ReturnValues" are [status, [[value]]]:
/// the answer of an action that gives a value.
void writeNested(bool status, const Pot& value, std::string& body);

} // namespace IACResultResponse

} // namespace quarn
