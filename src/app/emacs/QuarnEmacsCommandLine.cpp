#include "app/emacs/QuarnEmacsCommandLine.h"

namespace quarn {

QuarnEmacsCommandLine QuarnEmacsCommandLine::parse(std::string_view line, char separator)
{
    QuarnEmacsCommandLine parsed;
    if (line.empty())
        return parsed;
    parsed.command = line.front();
    std::string* fields[] = {&parsed.currentFile, &parsed.ignored, &parsed.selection};
    std::size_t field = 0;
    std::size_t position = 1;
    while (field < 3 && position < line.size()) {
        const std::size_t end = line.find(separator, position);
        const std::size_t length = (end == std::string_view::npos ? line.size() : end) - position;
        if (length > 0)
            fields[field++]->assign(line.substr(position, length));
        if (end == std::string_view::npos)
            break;
        position = end + 1;
    }
    return parsed;
}

} // namespace quarn
