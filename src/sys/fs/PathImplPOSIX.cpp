/*
 * Applies the POSIX lexical rules from pathrules to the text held by the PathImpl base. The
 * internal form and the native form are the same text, so toInternal returns its input unchanged.
 * A change stores new text through assignInternal, and normalize then sets the mark through
 * markNormalized.
 */
#include "sys/fs/PathImplPOSIX.h"

#include "sys/fs/PathRulesPOSIX.h"

namespace quarn {

Ref<PathImpl> PathImplPOSIX::clone() const
{
    return adoptRef<PathImpl>(new PathImplPOSIX(*this));
}

std::string PathImplPOSIX::toInternal(std::string_view native) const
{
    return std::string(native);
}

std::string PathImplPOSIX::nativeText() const
{
    // A marked text is already in normal form; otherwise the normal form is computed on every call
    // and nothing is stored.
    return isNormalized() ? text() : pathrules::normalForm(text());
}

std::string PathImplPOSIX::drive() const
{
    return {};
}

bool PathImplPOSIX::isAbsolute() const
{
    return pathrules::isAbsolute(text());
}

void PathImplPOSIX::appendComponent(std::string_view component)
{
    if (component.empty())
        return;
    // The joined text goes through toInternal, which on POSIX leaves it as it is.
    assignInternal(toInternal(pathrules::appendComponent(text(), component)));
}

void PathImplPOSIX::normalize(bool mark)
{
    if (isNormalized())
        return;
    // Stores the normal form first and only then sets the mark as requested.
    assignInternal(pathrules::normalForm(text()));
    markNormalized(mark);
}

std::string PathImplPOSIX::baseName() const
{
    return std::string(pathrules::baseName(text()));
}

std::string PathImplPOSIX::parent() const
{
    return pathrules::parent(text());
}

} // namespace quarn
