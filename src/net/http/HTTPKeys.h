#pragma once

#include <string_view>

namespace quarn {

/// The header and pseudo-header names under which this layer keeps a
/// message's start line and headers in its dictionary. Header names are the
/// lower-case forms the parser stores.
namespace HTTPKeys {

inline constexpr std::string_view Method = "Method";
inline constexpr std::string_view URI = "URI";
inline constexpr std::string_view ProtocolVersion = "ProtocolVersion";
inline constexpr std::string_view StatusCode = "StatusCode";
inline constexpr std::string_view ReasonPhrase = "ReasonPhrase";
inline constexpr std::string_view ContentLength = "content-length";
inline constexpr std::string_view ContentType = "content-type";
inline constexpr std::string_view UserAgent = "user-agent";
inline constexpr std::string_view Server = "server";
inline constexpr std::string_view Expect = "expect";
inline constexpr std::string_view Host = "host";

} // namespace HTTPKeys

} // namespace quarn
