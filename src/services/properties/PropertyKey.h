#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The syntax of property keys: parts separated by runs of ":", empty parts
/// dropped, so "env::HOME", "env:HOME" and "::env::HOME" all name the entry
/// HOME of the namespace env. The first part names the namespace, each
/// further part but the last a nested dictionary, the last the value.
class PropertyKey {
public:
    static std::vector<std::string> split(std::string_view key);
};

} // namespace quarn
