/*
 * Turns chunks into command lines and keeps the unfinished tail in m_tail between calls. The flags
 * m_cut and m_dropping steer what is appended, and every line end and finish() reset all three.
 * feed() returns the lines a chunk completes; finish() hands over what is left.
 */
#include "app/emacs/QuarnEmacsLineBuffer.h"

#include "base/text/Trim.h"

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {

// The first `c` in `text` at or after `from`, or npos.
std::size_t nextOf(std::string_view text, char c, std::size_t from)
{
    // Also gives npos when `from` equals the size, so memchr is never called on an empty or
    // out-of-range span.
    if (from >= text.size())
        return std::string_view::npos;
    const void* found = std::memchr(text.data() + from, c, text.size() - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : std::string_view::npos;
}

} // namespace

std::vector<std::string> QuarnEmacsLineBuffer::feed(std::string_view chunk)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The next line feed and carriage return, each searched for again only
    // once passed: one memchr() per line end, however the two are mixed.
    std::size_t lineFeed = nextOf(chunk, '\n', 0);
    std::size_t carriageReturn = nextOf(chunk, '\r', 0);
    // The `<=` allows one last pass after a line end at the last byte. For "ab\n" the first pass
    // yields "ab"; the second has start 3, an empty piece and no line end, so it breaks.
    while (start <= chunk.size()) {
        if (lineFeed < start)
            lineFeed = nextOf(chunk, '\n', start);
        if (carriageReturn < start)
            carriageReturn = nextOf(chunk, '\r', start);
        // The nearer of the two ends wins, so "\r\n" counts as two ends. The empty line between
        // them is dropped.
        const std::size_t end = std::min(lineFeed, carriageReturn);
        const std::string_view piece =
            chunk.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!m_dropping && !m_cut) {
            // After a NUL, m_cut stops all appending until the line end, so "a\0b\n" yields "a".
            const std::size_t nul = piece.find('\0');
            m_tail.append(piece.substr(0, nul));
            m_cut = nul != std::string_view::npos;
            // Clearing the tail keeps memory bounded, and m_dropping suppresses that line even
            // when its end arrives in a later chunk.
            if (m_tail.size() > MaxLineLength) {
                m_tail.clear();
                m_dropping = true;
            }
        }
        if (end == std::string_view::npos)
            break;
        std::string_view line = trimEnd(m_tail);
        if (!m_dropping && !line.empty())
            lines.emplace_back(line);
        m_tail.clear();
        m_cut = false;
        m_dropping = false;
        // Skips exactly the one line-end character found.
        start = end + 1;
    }
    return lines;
}

std::string QuarnEmacsLineBuffer::finish()
{
    // A line still being dropped gives an empty result, the same as no tail.
    std::string line = m_dropping ? std::string() : std::string(trimEnd(m_tail));
    m_tail.clear();
    m_cut = false;
    m_dropping = false;
    return line;
}

} // namespace quarn
