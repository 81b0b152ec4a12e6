#pragma once

#include <string>
#include <string_view>

namespace quarn::XMLTextEntities {

/// Appends `text` to `out` with "&gt;", then "&lt;", then "&amp;" replaced
/// (in that order, so "&amp;lt;" gives "&lt;"); other entities stay as they
/// are. The XML-RPC readers read string values and method names this way.
void unescape(std::string_view text, std::string& out);

/// Appends `text` to `out` with "&" as "&amp;", "<" as "&lt;" and ">" as
/// "&gt;": how the XML-RPC writers write string values.
void escape(std::string_view text, std::string& out);

} // namespace quarn::XMLTextEntities
