#pragma once

#include <string>
#include <string_view>

namespace quarn::pathrules {

// The lexical rules of POSIX path texts, kept free of any object so that the
// path classes and their tests share one definition. Every function works on
// the internal form, which on POSIX is the native form ("/" separators, no
// drive letters).

/// Joins one component to a path text: a component that starts with "/"
/// replaces the path, an empty path takes the component as it is, otherwise
/// a single "/" goes between them. An empty component changes nothing.
std::string appendComponent(std::string_view path, std::string_view component);

/// The lexical normal form: trailing separators dropped (a text made only of
/// separators keeps one), "." components removed and each ".." removed with
/// the named component before it. Leading ".." components and a ".." right
/// after the root stay, since nothing lexical can resolve them. A path that
/// reduces to nothing becomes "/" when absolute and "." otherwise.
std::string normalForm(std::string_view path);

/// The part after the last "/" (the whole text when there is none).
std::string_view baseName(std::string_view path);

/// Everything before the last component, the way dirname(3) answers:
/// "a/b" gives "a", "/a" gives "/", "a" gives "." and "" stays "".
std::string parent(std::string_view path);

inline bool isAbsolute(std::string_view path)
{
    return !path.empty() && path.front() == '/';
}

} // namespace quarn::pathrules
