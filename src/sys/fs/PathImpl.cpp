/*
 * Builds and copies the text behind a Path and applies the POSIX rules from pathrules to it. Every
 * change passes through assign, which clears the normalized mark.
 */
#include "sys/fs/PathImpl.h"

#include "sys/fs/PathRulesPOSIX.h"

namespace quarn {

Ref<PathImpl> PathImpl::create(std::string_view text)
{
    Ref<PathImpl> impl = adoptRef(new PathImpl());
    impl->setText(text);
    return impl;
}

Ref<PathImpl> PathImpl::clone() const
{
    return adoptRef(new PathImpl(*this));
}

std::string PathImpl::nativeText() const
{
    // A text marked normalized is already in normal form and is returned as it is.
    return m_normalized ? m_text : pathrules::normalForm(m_text);
}

bool PathImpl::isAbsolute() const
{
    return pathrules::isAbsolute(m_text);
}

void PathImpl::appendComponent(std::string_view component)
{
    if (component.empty())
        return;
    assign(pathrules::appendComponent(m_text, component));
}

void PathImpl::normalize(bool mark)
{
    if (m_normalized)
        return;
    assign(pathrules::normalForm(m_text));
    // assign has just cleared the mark, so with mark false the text stays unmarked and later calls
    // normalize again.
    m_normalized = mark;
}

std::string PathImpl::baseName() const
{
    return std::string(pathrules::baseName(m_text));
}

std::string PathImpl::parent() const
{
    return pathrules::parent(m_text);
}

} // namespace quarn
