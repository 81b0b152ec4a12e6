#pragma once

#include <span>
#include <string_view>

namespace quarn {

class Pot;

/// The fixed lists of header names that decide which headers of a message
/// are written and in which order. Entries of a message's dictionary under
/// any other name (the start-line pseudo-headers, unknown headers) are never
/// written, so the order on the wire does not depend on the order in which
/// headers were set.
namespace HTTPHeaderTables {

/// Written first, for requests and responses alike.
std::span<const std::string_view> generalNames();
/// Written after the general names in a request; ends with the entity names.
std::span<const std::string_view> requestNames();
/// Written after the general names in a response; ends with the entity names.
std::span<const std::string_view> responseNames();
/// The tail shared by the request and response lists.
std::span<const std::string_view> entityNames();

/// The same lists as string values, made once, so that writing a head looks
/// headers up without building a key per header and per message.
std::span<const Pot> generalKeys();
std::span<const Pot> requestKeys();
std::span<const Pot> responseKeys();

} // namespace HTTPHeaderTables

} // namespace quarn
