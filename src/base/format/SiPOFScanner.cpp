/*
 * Cuts the text into tokens for the reader, one per next() call, keeping the current token's code,
 * its text and its start offset. next() skips blanks and comments, then tries in order a word, a
 * quoted string, a number, and finally a single character coded by its byte value. Token texts are
 * views into the input, so they stay valid only as long as the input does. start() must come
 * before next(); rest() and lineAt() work on offsets into the current input.
 */
#include "base/format/SiPOFScanner.h"

#include <algorithm>

namespace quarn {

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

struct Keyword {
    std::string_view word;
    int code;
};

// Compared only after a whole word is cut, so "nilx" is an identifier.
constexpr Keyword Keywords[] = {
    {"nil", SiPOFToken::Nil},       {"true", SiPOFToken::Bool},   {"false", SiPOFToken::Bool},
    {"struct", SiPOFToken::Struct}, {"array", SiPOFToken::Array}, {"define", SiPOFToken::Define},
    {"import", SiPOFToken::Import},
};

} // namespace

void SiPOFScanner::start(std::string_view text)
{
    m_input = text;
    m_position = 0;
    m_tokenStart = 0;
    m_token = SiPOFToken::End;
    m_text = {};
    m_unterminated = false;
}

std::string_view SiPOFScanner::rest(std::size_t offset) const
{
    return offset < m_input.size() ? m_input.substr(offset) : std::string_view();
}

std::size_t SiPOFScanner::lineAt(std::size_t offset) const
{
    std::string_view before = m_input.substr(0, std::min(offset, m_input.size()));
    return 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
}

void SiPOFScanner::skipBlanksAndComments()
{
    for (;;) {
        char c = peek();
        // peek() answers '\0' past the end, so the end is tested by position; a real NUL is not
        // white space and ends the input in next().
        if (m_position >= m_input.size())
            return;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
            ++m_position;
            continue;
        }
        // The comment stops before its line feed, which the next pass skips as white space.
        if ((c == '/' && peek(1) == '/') || (c == '-' && peek(1) == '-')) {
            std::size_t lineEnd = m_input.find('\n', m_position);
            m_position = lineEnd == std::string_view::npos ? m_input.size() : lineEnd;
            continue;
        }
        return;
    }
}

int SiPOFScanner::next()
{
    m_unterminated = false;
    skipBlanksAndComments();
    m_tokenStart = m_position;

    char c = peek();
    if (m_position >= m_input.size() || c == '\0') {
        m_text = {};
        return m_token = SiPOFToken::End;
    }
    if (isLetter(c))
        return m_token = scanWord();
    if (c == '"')
        return m_token = scanString();

    bool isDouble = false;
    // Tried after words and strings; a sign or character that starts no number falls through to a
    // single-character token.
    if (std::size_t length = numberLength(isDouble)) {
        m_text = m_input.substr(m_position, length);
        m_position += length;
        return m_token = isDouble ? SiPOFToken::Double : SiPOFToken::Integer;
    }

    m_text = m_input.substr(m_position, 1);
    ++m_position;
    // The cast keeps bytes above 127 positive (128 to 255) instead of negative codes.
    return m_token = static_cast<unsigned char>(c);
}

int SiPOFScanner::scanWord()
{
    // The first character is already known to be a letter; digits are allowed after it, so "x1" is
    // one identifier.
    std::size_t end = m_position + 1;
    while (end < m_input.size() && (isLetter(m_input[end]) || isDigit(m_input[end])))
        ++end;
    m_text = m_input.substr(m_position, end - m_position);
    m_position = end;
    for (const Keyword& keyword : Keywords) {
        if (keyword.word == m_text)
            return keyword.code;
    }
    return SiPOFToken::Identifier;
}

int SiPOFScanner::scanString()
{
    std::size_t begin = m_position + 1;
    std::size_t at = begin;
    while (at < m_input.size()) {
        char c = m_input[at];
        if (c == '"') {
            m_text = m_input.substr(begin, at - begin);
            m_position = at + 1;
            return SiPOFToken::String;
        }
        if (c == '\n')
            break;
        if (c == '\\') {
            if (at + 1 >= m_input.size()) {
                at = m_input.size(); // the backslash stays in the text
                break;
            }
            // A backslash skips the next character whatever it is, so \" does not close the
            // string; escapes stay raw in the text.
            at += 2;
            continue;
        }
        ++at;
    }
    // Reached a line feed or the end first: the text after the opening quote,
    // and scanning resumes at the line feed.
    m_text = m_input.substr(begin, at - begin);
    // Scanning resumes at the line feed, which is then white space.
    m_position = at;
    m_unterminated = true;
    return SiPOFToken::String;
}

std::size_t SiPOFScanner::numberLength(bool& isDouble) const
{
    std::size_t at = 0;
    // A sign counts only as part of a number: "-5" is Integer "-5", "-x" gives '-' as its own
    // token.
    if (peek() == '+' || peek() == '-')
        ++at;
    std::size_t digitsBefore = 0;
    while (isDigit(peek(at))) {
        ++at;
        ++digitsBefore;
    }
    // A "\0" from peek() past the end is never '.', a digit or an exponent
    // letter, so the end of the input needs no separate test below.
    if (peek(at) != '.') {
        isDouble = false;
        return digitsBefore > 0 ? at : 0;
    }
    // Digits are optional after the point: "5.", ".5" and even "." are Doubles.
    ++at;
    while (isDigit(peek(at)))
        ++at;
    // An exponent is read only after a decimal point, so "1e5" is Integer 1 followed by identifier
    // e5.
    if (peek(at) == 'e' || peek(at) == 'E') {
        std::size_t exponent = at + 1;
        if (peek(exponent) == '+' || peek(exponent) == '-')
            ++exponent;
        // The exponent is kept only when a digit follows, so in "1.5e" the 'e' starts the next
        // token.
        if (isDigit(peek(exponent))) {
            while (isDigit(peek(exponent)))
                ++exponent;
            at = exponent;
        }
    }
    isDouble = true;
    return at;
}

} // namespace quarn
