#pragma once

#include "base/text/Trim.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace quarn {

/// Walks an XML-RPC document of a known shape tag by tag, each tag taken
/// where the shape puts it, as slices of the document.
///
/// A tag taken here is the tag that XMLTagScanner (and so the full reader)
/// finds at that place: only blanks stand before it, which hold no "<", and
/// its bytes are a "<", its name and a ">" with no "<" in between. Text is
/// taken only between a start tag and the end tag right after it, where
/// SimpleSAXParser reports it as characters. Whatever else the document
/// holds there (text, other tags) fails a step, and the caller leaves the
/// document to the full reader. The cursor borrows the document.
class XMLTagCursor {
public:
    explicit XMLTagCursor(std::string_view document) : m_at(document.data()), m_end(document.data() + document.size())
    {
    }

    /// Takes `tag` (all of it: "<value>", "</value>") when only blanks
    /// stand before it.
    template <std::size_t Size>
    bool take(const char (&tag)[Size])
    {
        // A comparison of a known small size, which the compiler does in a
        // few word loads instead of a byte loop or a library call.
        constexpr std::size_t Length = Size - 1;
        const char* at = afterBlanks();
        if (static_cast<std::size_t>(m_end - at) < Length || std::memcmp(at, tag, Length) != 0)
            return false;
        m_at = at + Length;
        return true;
    }

    /// Takes the end tag of `name` ("</" name ">") when only blanks stand
    /// before it.
    bool takeEnd(std::string_view name)
    {
        const char* at = afterBlanks();
        if (static_cast<std::size_t>(m_end - at) < name.size() + 3 || at[0] != '<' || at[1] != '/'
            || at[name.size() + 2] != '>')
            return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (at[i + 2] != name[i])
                return false;
        }
        m_at = at + name.size() + 3;
        return true;
    }

    /// Takes a declaration ("<?xml ...?>": a start tag whose name starts
    /// with "?", which the reader passes over) when only blanks stand
    /// before it.
    bool takeDeclaration()
    {
        const char* at = afterBlanks();
        if (m_end - at < 2 || at[0] != '<' || at[1] != '?')
            return false;
        for (const char* close = at + 2; close != m_end; ++close) {
            if (*close == '<')
                return false;
            if (*close == '>') {
                m_at = close + 1;
                return true;
            }
        }
        return false;
    }

    /// The text from here up to the next "<", without the blanks around
    /// it; the cursor stays on the "<". False when no "<" follows.
    bool takeText(std::string_view& text)
    {
        const char* open = static_cast<const char*>(std::memchr(m_at, '<', static_cast<std::size_t>(m_end - m_at)));
        if (open == nullptr)
            return false;
        text = trim(std::string_view(m_at, static_cast<std::size_t>(open - m_at)));
        m_at = open;
        return true;
    }

    /// The name of the start tag that follows the blanks from here, up to
    /// its ">" (not taken); empty when none does.
    std::string_view peekStartName() const
    {
        const char* at = afterBlanks();
        if (at == m_end || *at != '<')
            return {};
        const char* name = at + 1;
        for (const char* close = name; close != m_end && close - name <= LongestName; ++close) {
            if (*close == '>')
                return std::string_view(name, static_cast<std::size_t>(close - name));
            if (*close == '<' || *close == '/')
                return {};
        }
        return {};
    }

    /// Takes the start tag whose name peekStartName() gave.
    void skipStartOf(std::string_view name) { m_at = name.data() + name.size() + 1; }

    /// Nothing but text follows: no "<", so no tag the reader would take.
    bool atEnd() const { return std::memchr(m_at, '<', static_cast<std::size_t>(m_end - m_at)) == nullptr; }

    /// Nothing but blanks follows.
    bool onlyBlanksLeft() const { return afterBlanks() == m_end; }

private:
    // The longest name of an XML-RPC value element ("boolean").
    static constexpr std::ptrdiff_t LongestName = 7;

    const char* afterBlanks() const
    {
        const char* at = m_at;
        while (at != m_end && isBlank(*at))
            ++at;
        return at;
    }

    const char* m_at;
    const char* m_end;
};

} // namespace quarn
