#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// A regular expression compiled once and searched many times.
///
/// Patterns use the GNU regex "Emacs" syntax, which is the C library's own
/// default: grouping and alternation are written with a backslash, `\(...\)`
/// and `a\|b`; `*`, `+` and `?` are operators without one; `[...]` lists work
/// as usual; `.` matches any byte except a newline; `^` and `$` also match
/// after and before a newline. The syntax is pinned while compiling, so a
/// change of the library's process-wide default elsewhere cannot change what
/// a pattern means.
///
/// Texts are byte strings with explicit lengths and may contain NUL bytes.
/// Matching is byte-wise (the program never switches to a multibyte locale).
/// Offsets are byte positions from the start of the searched text; texts
/// longer than INT_MAX bytes are not searched (the library's offsets are
/// int-sized) and give no match.
///
/// An invalid pattern still makes an object: isValid() is false,
/// errorText() carries the library's message, and every search fails.
///
/// The span of the last successful search is kept until the next search;
/// a failed search clears it. Move-only: the compiled program is owned.
class RExp {
public:
    explicit RExp(std::string_view pattern);
    ~RExp();

    RExp(RExp&& other) noexcept;
    RExp& operator=(RExp&& other) noexcept;
    RExp(const RExp&) = delete;
    RExp& operator=(const RExp&) = delete;

    bool isValid() const { return m_compiled != nullptr; }
    /// Why the pattern did not compile; empty for a valid pattern.
    const std::string& errorText() const { return m_errorText; }
    const std::string& pattern() const { return m_pattern; }

    /// Number of `\(...\)` groups in the pattern (group 0, the whole match,
    /// not counted).
    std::size_t groupCount() const;

    /// Searches `text[start, length)` forwards for the leftmost match.
    /// Returns the match's start offset, or -1 when there is none (also
    /// for an invalid pattern or a start beyond the end).
    long search(const char* text, std::size_t length, std::size_t start = 0);
    long search(std::string_view text, std::size_t start = 0) { return search(text.data(), text.size(), start); }

    /// True when the last search found a match.
    bool matched() const { return !m_spans.empty(); }
    long matchStart() const { return groupStart(0); }
    long matchEnd() const { return groupEnd(0); }
    long matchLength() const { return matched() ? matchEnd() - matchStart() : 0; }

    /// Span of group `n` of the last match (0 is the whole match): -1 when
    /// there was no match, `n` is out of range or the group took no part.
    long groupStart(std::size_t n) const;
    long groupEnd(std::size_t n) const;
    /// The bytes of group `n` in `text`, which must be the text last
    /// searched; empty when the group did not match.
    std::string_view group(std::string_view text, std::size_t n) const;

    /// Gives the text that replaces the current match; `text` is the whole
    /// input, and the span accessors describe the match.
    using Replacer = std::function<std::string(const RExp& match, std::string_view text)>;

    /// Replaces every non-overlapping match, scanning left to right, each
    /// search starting where the previous match ended. An empty match
    /// copies the next byte unchanged before searching again, so the scan
    /// always advances; an empty match right after a match counts too
    /// ("b*" on "abbc" gives "-a--c-"). The text form is inserted literally (no group
    /// references); use the function form to build from the groups.
    std::string replaceAll(std::string_view text, std::string_view replacement);
    std::string replaceAll(std::string_view text, const Replacer& replacer);

private:
    struct Compiled;
    struct CompiledDeleter {
        void operator()(Compiled* compiled) const;
    };

    std::string m_pattern;
    std::string m_errorText;
    std::unique_ptr<Compiled, CompiledDeleter> m_compiled;
    // Start/end pairs of the last match, group 0 first; empty without one.
    std::vector<std::pair<long, long>> m_spans;
};

} // namespace quarn
