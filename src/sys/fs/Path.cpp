/*
 * Holds a path as a shared PathImpl and copies it on write. Every change goes through writable(),
 * which gives this Path its own implementation before touching it. Read-only queries are forwarded
 * to the shared implementation.
 */
#include "sys/fs/Path.h"

#include "base/object/Class.h"
#include "sys/fs/EnvironmentExpander.h"

namespace quarn {

QUARN_REGISTER_CLASS(Path, Object);

Path::Path() : m_impl(PathImpl::create({})) {}

// A null pointer gives the empty path.
Path::Path(const char* text) : m_impl(PathImpl::create(text ? text : "")) {}

Path::Path(std::string_view text) : m_impl(PathImpl::create(text)) {}

Path& Path::operator=(std::string_view text)
{
    writable().setText(text);
    return *this;
}

PathImpl& Path::writable()
{
    // When the implementation is shared, this Path takes a clone before writing, so its copies
    // keep the old text.
    if (m_impl->referenceCount() > 1)
        m_impl = m_impl->clone();
    return *m_impl;
}

Path& Path::append(std::string_view component)
{
    if (!component.empty())
        writable().appendComponent(component);
    return *this;
}

Path Path::parent() const
{
    return Path(m_impl->parent());
}

Path& Path::normalize(Mark mark)
{
    // A text marked as normalized is left alone, which avoids both the work and a clone.
    if (!m_impl->isNormalized())
        writable().normalize(mark == Mark::Yes);
    return *this;
}

Path& Path::expand()
{
    // The "{}" delimiters make both "$NAME" and "${NAME}" references.
    std::string expanded = EnvironmentExpander::forDelimiters("{}").expand(text());
    // The text is set only when it changed, so an unchanged shared Path is never cloned.
    if (expanded != text())
        writable().setText(expanded);
    return *this;
}

bool Path::operator==(const Path& other) const
{
    // Sharing the same implementation settles equality without comparing the texts.
    return m_impl == other.m_impl || m_impl->text() == other.m_impl->text();
}

} // namespace quarn

namespace quarn {

bool Path::isEqual(const Object* other) const
{
    return other == this || (other && other->isKindOf<Path>() && *this == *static_cast<const Path*>(other));
}

} // namespace quarn
