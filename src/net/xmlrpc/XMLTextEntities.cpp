#include "net/xmlrpc/XMLTextEntities.h"

namespace quarn::XMLTextEntities {

void unescape(std::string_view text, std::string& out)
{
    // One pass does what the three replacements in turn would: each entity
    // holds a single "&", so matches never overlap, and no replacement
    // brings in text that a later one matches.
    std::size_t plain = 0;
    std::size_t at = text.find('&');
    while (at != std::string_view::npos) {
        std::string_view rest = text.substr(at);
        char replacement = 0;
        std::size_t length = 0;
        if (rest.starts_with("&gt;")) {
            replacement = '>';
            length = 4;
        } else if (rest.starts_with("&lt;")) {
            replacement = '<';
            length = 4;
        } else if (rest.starts_with("&amp;")) {
            replacement = '&';
            length = 5;
        }
        if (length == 0) {
            at = text.find('&', at + 1);
            continue;
        }
        out.append(text.substr(plain, at - plain));
        out += replacement;
        plain = at + length;
        at = text.find('&', plain);
    }
    out.append(text.substr(plain));
}

void escape(std::string_view text, std::string& out)
{
    // One pass does what the three replacements in turn would: the
    // entities that one brings in contain nothing that a later one matches.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        default:
            continue;
        }
        out.append(text.substr(plain, i - plain));
        out += entity;
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

} // namespace quarn::XMLTextEntities
