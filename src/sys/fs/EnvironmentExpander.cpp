#include "sys/fs/EnvironmentExpander.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace quarn {

EnvironmentExpander::EnvironmentExpander(std::string_view delimiterPairs)
    : m_delimiterPairs(delimiterPairs)
    , m_regex(buildPattern(delimiterPairs))
{
}

std::string EnvironmentExpander::buildPattern(std::string_view delimiterPairs)
{
    // In the library's default syntax "$" is literal unless it ends the
    // pattern or a group, and "{" is literal because intervals are off.
    std::string pattern = "$\\([a-zA-Z0-9_]+";
    for (size_t i = 0; i + 1 < delimiterPairs.size(); i += 2) {
        char open = delimiterPairs[i];
        char close = delimiterPairs[i + 1];
        pattern += "\\|";
        pattern += open;
        pattern += "[^";
        pattern += close;
        pattern += "]*";
        pattern += close;
    }
    pattern += "\\)";
    return pattern;
}

EnvironmentExpander& EnvironmentExpander::forDelimiters(std::string_view delimiterPairs)
{
    static std::map<std::string, std::unique_ptr<EnvironmentExpander>, std::less<>> s_pool;
    auto found = s_pool.find(delimiterPairs);
    if (found != s_pool.end())
        return *found->second;
    auto made = std::make_unique<EnvironmentExpander>(delimiterPairs);
    EnvironmentExpander& result = *made;
    s_pool.emplace(std::string(delimiterPairs), std::move(made));
    return result;
}

std::string EnvironmentExpander::expand(std::string_view text)
{
    if (text.find('$') == std::string_view::npos)
        return std::string(text);
    std::string_view delimiters = m_delimiterPairs;
    return m_regex.replaceAll(text, [delimiters](const RExp& match, std::string_view whole) {
        std::string_view reference = match.group(whole, 0);
        std::string_view name = match.group(whole, 1);
        // A braced name loses its delimiters; a bare name starts with a
        // letter, digit or "_", never with a delimiter.
        if (!name.empty() && delimiters.find(name.front()) != std::string_view::npos && name.size() >= 2)
            name = name.substr(1, name.size() - 2);
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::string(value) : std::string(reference);
    });
}

} // namespace quarn
