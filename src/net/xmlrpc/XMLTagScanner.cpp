#include "net/xmlrpc/XMLTagScanner.h"

#include <cstring>

namespace quarn {

bool XMLTagScanner::next(std::string_view text, std::size_t from, Tag& tag)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin + (from < text.size() ? from : text.size());
    for (;;) {
        // In XML-RPC a tag mostly follows a tag: the "<" is looked for
        // with the library only when it is not the very next byte.
        const char* open = at;
        if (open == end)
            return false;
        if (*open != '<') {
            open = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)));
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
