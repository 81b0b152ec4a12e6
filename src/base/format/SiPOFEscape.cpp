/*
 * Escapes and unescapes the text format's strings in single-pass loops that append to out after
 * reserving room. escape() looks one character ahead at each backslash; unescape() consumes a
 * backslash together with the character after it.
 */
#include "base/format/SiPOFEscape.h"

namespace quarn::SiPOFEscape {

void escape(std::string_view text, std::string& out)
{
    out.reserve(out.size() + text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' || c == '"') {
            out += '\\';
            out += c;
        } else if (c != '\\') {
            out += c;
        } else if (i + 1 == text.size()) {
            out += "\\\\";
        } else if (text[i + 1] == '\\') {
            out += "\\\\\\\\";
            ++i;
        } else {
            // Example: a\b is written as a\b and reads back as a\b, since b is not special.
            out += '\\';
            out += text[++i];
        }
    }
}

void unescape(std::string_view text, std::string& out)
{
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash at the very end is copied alone, so the two backslashes escape() writes for
        // it read back as one.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char escaped = text[i + 1];
        if (escaped == '\n' || escaped == '"' || escaped == '\\') {
            out += escaped;
        } else {
            out += '\\';
            out += escaped;
        }
        ++i;
    }
}

} // namespace quarn::SiPOFEscape
