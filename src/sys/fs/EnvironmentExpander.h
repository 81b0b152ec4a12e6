#pragma once

#include <string>
#include <string_view>

#include "base/regex/RExp.h"

namespace quarn {

/// Replaces references to environment variables in a text: "$" followed by
/// a name made of letters, digits and "_", or by an opening delimiter, any
/// characters other than the closing one, and the closing delimiter (for
/// "{}": "${NAME}"). A reference to a variable that is set, even to the empty
/// text, is replaced by its value; any other reference stays as written. The
/// search goes on behind each reference, so a value is never expanded again.
///
/// Compiling the pattern costs more than most expansions, so one expander per
/// delimiter set is kept for the whole process (forDelimiters).
class EnvironmentExpander {
public:
    /// `delimiterPairs` holds opening and closing characters in turn, e.g.
    /// "{}" or "{}()".
    explicit EnvironmentExpander(std::string_view delimiterPairs);

    /// The process-wide expander for a delimiter set, made on first use.
    static EnvironmentExpander& forDelimiters(std::string_view delimiterPairs);

    std::string expand(std::string_view text);

    const std::string& pattern() const { return m_regex.pattern(); }

private:
    static std::string buildPattern(std::string_view delimiterPairs);

    std::string m_delimiterPairs;
    RExp m_regex;
};

} // namespace quarn
