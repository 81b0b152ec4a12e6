#pragma once

#include <string>
#include <string_view>

#include "base/object/Ref.h"
#include "base/object/ReferenceCounter.h"

namespace quarn {

/// The shared text behind a `Path`. `Path` shares one implementation between
/// copies and clones it before any change. The lexical rules are the
/// platform's own and live apart, in PathRulesPOSIX.h; this class keeps the
/// text and applies them.
///
/// The text is kept in internal form, which on POSIX is the native form: "/"
/// is the only separator and there are no drives. The normalized mark says
/// the text is known to be in normal form; every change clears it.
class PathImpl final : public ReferenceCounter {
public:
    /// A new implementation holding `text`.
    static Ref<PathImpl> create(std::string_view text);

    /// A private copy with its own count of 1.
    Ref<PathImpl> clone() const;

    const std::string& text() const { return m_text; }
    /// Replaces the text.
    void setText(std::string_view text) { assign(std::string(text)); }
    bool isNormalized() const { return m_normalized; }

    /// The normal form in the platform's own spelling.
    std::string nativeText() const;
    /// Always empty: POSIX paths have no drive.
    std::string drive() const { return {}; }
    bool isAbsolute() const;
    void appendComponent(std::string_view component);
    /// Puts the text into normal form; with `mark` the text is remembered as
    /// normalized, so later calls cost nothing until the next change.
    void normalize(bool mark);
    std::string baseName() const;
    std::string parent() const;

private:
    PathImpl() = default;
    PathImpl(const PathImpl&) = default;
    ~PathImpl() override = default;

    void assign(std::string text)
    {
        m_text = std::move(text);
        m_normalized = false;
    }

    std::string m_text;
    bool m_normalized = false;
};

} // namespace quarn
