#pragma once

#include "base/format/SiPOFToken.h"

#include <cstddef>
#include <string_view>

namespace quarn {

/// Cuts a text into the tokens of the text format (see SiPOFToken).
///
/// White space is blanks, tabs, carriage returns, line feeds and commas, and
/// comments run from "//" or "--" to the end of the line. Where two token
/// forms could start at the same place the longest wins, and a keyword is
/// only a keyword as a whole word. A NUL byte outside a string ends the
/// input, as it would for a zero-terminated text.
///
/// The scanner does not own the text: it must outlive the scan. The token
/// text of a string is the raw text between its quotes (see
/// SiPOFEscape::unescape); a string that meets a line feed or the end of the
/// input before its closing quote is a String token holding what follows the
/// opening quote, with wasUnterminated() set.
class SiPOFScanner {
public:
    /// Scans `text` from its start; positions count from zero there.
    void start(std::string_view text);

    /// Reads the next token and returns its code. At the end of the input it
    /// keeps answering End.
    int next();

    int token() const { return m_token; }
    std::string_view text() const { return m_text; }
    bool wasUnterminated() const { return m_unterminated; }

    /// Offset of the current token's first byte.
    std::size_t tokenStart() const { return m_tokenStart; }
    /// Bytes consumed so far.
    std::size_t position() const { return m_position; }
    /// The input from `offset` on (empty past its end).
    std::string_view rest(std::size_t offset) const;

    /// 1 plus the number of line feeds before `offset`.
    std::size_t lineAt(std::size_t offset) const;

private:
    void skipBlanksAndComments();
    int scanWord();
    int scanString();
    /// Length of the longest number at the position, setting `isDouble`;
    /// 0 when none starts there.
    std::size_t numberLength(bool& isDouble) const;

    char peek(std::size_t ahead = 0) const
    {
        std::size_t at = m_position + ahead;
        return at < m_input.size() ? m_input[at] : '\0';
    }

    std::string_view m_input;
    std::size_t m_position = 0;
    std::size_t m_tokenStart = 0;
    int m_token = SiPOFToken::End;
    std::string_view m_text;
    bool m_unterminated = false;
};

} // namespace quarn
