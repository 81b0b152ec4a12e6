#include "app/emacs/QuarnEmacsLineBuffer.h"

namespace quarn {

std::string_view QuarnEmacsLineBuffer::trim(std::string_view line)
{
    std::size_t end = line.find_last_not_of(" \t\n\r");
    return end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
}

std::vector<std::string> QuarnEmacsLineBuffer::feed(std::string_view chunk)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= chunk.size()) {
        const std::size_t end = chunk.find_first_of("\n\r", start);
        const std::string_view piece =
            chunk.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!m_dropping && !m_cut) {
            const std::size_t nul = piece.find('\0');
            m_tail.append(piece.substr(0, nul));
            m_cut = nul != std::string_view::npos;
            if (m_tail.size() > MaxLineLength) {
                m_tail.clear();
                m_dropping = true;
            }
        }
        if (end == std::string_view::npos)
            break;
        std::string_view line = trim(m_tail);
        if (!m_dropping && !line.empty())
            lines.emplace_back(line);
        m_tail.clear();
        m_cut = false;
        m_dropping = false;
        start = end + 1;
    }
    return lines;
}

std::string QuarnEmacsLineBuffer::finish()
{
    std::string line = m_dropping ? std::string() : std::string(trim(m_tail));
    m_tail.clear();
    m_cut = false;
    m_dropping = false;
    return line;
}

} // namespace quarn
