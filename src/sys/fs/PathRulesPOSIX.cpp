#include "sys/fs/PathRulesPOSIX.h"

#include <vector>

namespace quarn::pathrules {

std::string appendComponent(std::string_view path, std::string_view component)
{
    if (component.empty())
        return std::string(path);
    if (component.front() == '/' || path.empty())
        return std::string(component);
    std::string joined(path);
    if (joined.back() != '/')
        joined += '/';
    joined += component;
    return joined;
}

static bool needsComponentWalk(std::string_view path)
{
    return path.find("..") != std::string_view::npos || path.find("./") != std::string_view::npos
           || path.find("/.") != std::string_view::npos;
}

std::string normalForm(std::string_view path)
{
    std::string text(path);
    size_t end = text.find_last_not_of('/');
    if (end == std::string::npos) {
        // Only separators (or nothing): a root must not turn into the empty
        // path, which means "not set" to every caller.
        return text.empty() ? text : std::string("/");
    }
    text.erase(end + 1);
    if (!needsComponentWalk(text))
        return text;

    // Empty components (a leading "/" or "//") are kept so the join gives the
    // same separators back.
    std::vector<std::string_view> parts;
    std::string_view rest(text);
    for (;;) {
        size_t slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }

    std::vector<std::string_view> kept;
    for (std::string_view part : parts) {
        if (part == ".")
            continue;
        if (part == ".." && !kept.empty() && !kept.back().empty() && kept.back() != "..") {
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }

    std::string result;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            result += '/';
        result += kept[i];
    }
    // "/a/.." leaves only the root's empty component and "a/.." nothing at
    // all; both join to "", which callers read as "no path". Name the
    // directory that is meant instead.
    if (result.empty())
        return isAbsolute(text) ? "/" : ".";
    return result;
}

std::string_view baseName(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parent(std::string_view path)
{
    if (path.empty())
        return {};
    size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return "/";
    std::string_view trimmed = path.substr(0, end + 1);
    size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    std::string_view head = trimmed.substr(0, slash);
    size_t headEnd = head.find_last_not_of('/');
    if (headEnd == std::string_view::npos)
        return "/";
    return std::string(head.substr(0, headEnd + 1));
}

} // namespace quarn::pathrules
