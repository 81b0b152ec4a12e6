#pragma once

#include <string>
#include <string_view>

#include "base/object/Ref.h"
#include "base/object/ReferenceCounter.h"

namespace quarn {

/// The shared text behind a `Path`, and the platform's rules for it. A
/// variant per platform supplies the conversions and the lexical rules
/// (PathImplPOSIX here); `Path` shares one implementation between copies and
/// clones it before any change.
///
/// The text is kept in internal form. The normalized mark says the text is
/// known to be in normal form; every change clears it.
class PathImpl : public ReferenceCounter {
public:

    /// The variant for this platform, holding `text` converted from native
    /// to internal form.
    static Ref<PathImpl> create(std::string_view text);

    /// A private copy with its own count of 1.
    virtual Ref<PathImpl> clone() const = 0;

    const std::string& text() const { return m_text; }
    /// Replaces the text, converting it from native form.
    void setText(std::string_view text);
    bool isNormalized() const { return m_normalized; }

    virtual std::string toInternal(std::string_view native) const = 0;
    /// The normal form in the platform's own spelling.
    virtual std::string nativeText() const = 0;
    virtual std::string drive() const = 0;
    virtual bool isAbsolute() const = 0;
    virtual void appendComponent(std::string_view component) = 0;
    /// Puts the text into normal form; with `mark` the text is remembered as
    /// normalized, so later calls cost nothing until the next change.
    virtual void normalize(bool mark) = 0;
    virtual std::string baseName() const = 0;
    virtual std::string parent() const = 0;

protected:
    PathImpl() = default;
    PathImpl(const PathImpl&) = default;
    ~PathImpl() override = default;

    void assignInternal(std::string text)
    {
        m_text = std::move(text);
        m_normalized = false;
    }
    void markNormalized(bool mark) { m_normalized = mark; }

private:
    std::string m_text;
    bool m_normalized = false;
};

} // namespace quarn
