#pragma once

#include <string>
#include <string_view>

#include "base/object/Object.h"
#include "base/pot/PotString.h"
#include "sys/fs/PathImpl.h"

namespace quarn {

/// A file or directory name. Copies share one implementation; a change
/// first gives this `Path` a private one, so copies never see each other's
/// changes. The text is kept in internal form (on POSIX the native form);
/// nativeText() gives the normal form ready for system calls.
class Path : public Object {
public:
    QUARN_OBJECT(Path);

    Path();
    Path(const char* text);
    Path(std::string_view text);
    Path(const std::string& text) : Path(std::string_view(text)) {}
    Path(const PotString& text) : Path(text.view()) {}

    Path(const Path& other) = default;
    Path& operator=(const Path& other) = default;
    ~Path() override = default;
    Path& operator=(std::string_view text);
    Path& operator=(const char* text) { return *this = std::string_view(text ? text : ""); }

    /// Joins one component: a component starting with "/" replaces the
    /// path, the empty path takes the component as it is, and otherwise a
    /// single "/" separates them. A null or empty component changes nothing.
    Path& append(std::string_view component);
    Path& append(const char* component) { return append(std::string_view(component ? component : "")); }
    Path& append(const PotString& component) { return append(component.view()); }

    /// The text in internal form, as stored.
    const std::string& text() const { return m_impl->text(); }
    /// The normal form in the platform's spelling.
    std::string nativeText() const { return m_impl->nativeText(); }
    /// The last component: everything after the last "/".
    std::string baseName() const { return m_impl->baseName(); }
    /// Everything before the last component ("a" for "a/b", "/" for "/a",
    /// "." for a single relative component).
    Path parent() const;
    /// The drive part of the text; always empty on POSIX.
    std::string drive() const { return m_impl->drive(); }
    bool isAbsolute() const { return m_impl->isAbsolute(); }
    bool isEmpty() const { return m_impl->text().empty(); }

    enum class Mark { No, Yes };
    /// Rewrites the text into its lexical normal form; with Mark::Yes the
    /// text is remembered as normalized until the next change.
    Path& normalize(Mark mark = Mark::No);
    /// Replaces "$NAME" and "${NAME}" by the variables' values where they are
    /// set.
    Path& expand();

    /// Same text (a path shares or equals); compares the stored texts, so
    /// "a/./b" and "a/b" differ until normalized.
    bool operator==(const Path& other) const;
    bool operator!=(const Path& other) const { return !(*this == other); }
    /// False against a missing path or anything that is no Path.
    bool isEqual(const Object* other) const override;

private:
    PathImpl& writable();

    Ref<PathImpl> m_impl;
};

} // namespace quarn
