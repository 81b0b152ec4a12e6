#include "net/xmlrpc/XMLTagScanner.h"

#include <cstring>

namespace quarn {

bool XMLTagScanner::next(std::string_view text, std::size_t from, Tag& tag)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin + (from < text.size() ? from : text.size());
    for (;;) {
        // In XML-RPC a tag mostly follows a tag or a short text: the "<" is
        // looked for byte by byte first, with the library only past that.
        const char* open = at;
        const char* shortEnd = end - at > 16 ? at + 16 : end;
        while (open != shortEnd && *open != '<')
            ++open;
        if (open == shortEnd) {
            if (open == end)
                return false;
            open = static_cast<const char*>(std::memchr(open, '<', static_cast<std::size_t>(end - open)));
            if (open == nullptr)
                return false;
        }
        const char* close = open + 1;
        while (close != end && *close != '<' && *close != '>')
            ++close;
        if (close == end)
            return false; // no ">" after the last "<": no tag at all
        if (*close == '<') {
            at = close; // a tag can only start at this "<"
            continue;
        }
        const char* name = open + 1;
        while (name != close && *name == '/')
            ++name;
        tag.start = static_cast<std::size_t>(open - begin);
        tag.end = static_cast<std::size_t>(close + 1 - begin);
        tag.slashes = std::string_view(open + 1, static_cast<std::size_t>(name - open - 1));
        tag.name = std::string_view(name, static_cast<std::size_t>(close - name));
        return true;
    }
}

} // namespace quarn
