/*
 * Turns each editor operation into one Emacs command line. The show and reload methods build the
 * line from a command character and fields made by pathField and textField, joined by the current
 * separator, and hand it to writeLine, which adds the line feed and passes it whole to the
 * QuarnEmacsOutput. Lines that carry a path refuse one holding a line end. The separator and the
 * line-mark flag can change after construction and apply only to lines built afterwards.
 */
#include "app/emacs/QuarnEmacsRequestHandler.h"

#include "base/object/Class.h"
#include "services/properties/Properties.h"
#include "sys/fs/Path.h"

#include <algorithm>

namespace quarn {

QUARN_REGISTER_CLASS(QuarnEmacsRequestHandler, EditorRequestHandler);

namespace {

// The error line that takes the place of a line whose path cannot be sent.
constexpr std::string_view InvalidPath = "Invalid file path.";

int stallLimitFromProperties()
{
    // A missing property gives the default of 10000 ms, and QuarnEmacsOutput turns a negative
    // value into 0.
    return Properties().getInt(QuarnEmacsOutput::StallLimitKey, QuarnEmacsOutput::DefaultStallLimitMs);
}

} // namespace

QuarnEmacsRequestHandler::QuarnEmacsRequestHandler(int fd) : QuarnEmacsRequestHandler(fd, stallLimitFromProperties()) {}

QuarnEmacsRequestHandler::QuarnEmacsRequestHandler(int fd, int stallLimitMs) : m_output(fd, stallLimitMs)
{
    // Sent from the constructor, so it is the first line Emacs reads from this handler. If the
    // output has already failed, it is dropped like any other line.
    writeLine("|\t|");
}

QuarnEmacsRequestHandler::~QuarnEmacsRequestHandler() = default;

std::string QuarnEmacsRequestHandler::pathField(std::string_view path)
{
    // An empty path skips Path, passes hasLineEnd, and leaves the line's first field empty.
    if (path.empty())
        return std::string();
    return Path(path).nativeText();
}

std::string QuarnEmacsRequestHandler::textField(std::string_view text)
{
    std::string field(text);
    std::replace_if(
        field.begin(), field.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return field;
}

bool QuarnEmacsRequestHandler::hasLineEnd(std::string_view path)
{
    return path.find_first_of("\n\r") != std::string_view::npos;
}

void QuarnEmacsRequestHandler::writeLine(std::string line)
{
    // The line feed is appended only here, after every field is cleaned, so it is the line's
    // single line end. The result is ignored because a failed output keeps refusing later writes
    // on its own.
    line += '\n';
    (void)m_output.write(line);
}

void QuarnEmacsRequestHandler::writeFileLine(char command, std::string_view path, const std::string& number,
                                             bool writable)
{
    // Emacs would read the rest of the path as further command lines.
    if (hasLineEnd(path)) {
        showError(InvalidPath);
        return;
    }
    std::string line(1, command);
    line += pathField(path);
    // reloadFile passes an empty number, so its line has no number field: with a space separator
    // and writable true it becomes "w", the path, then " 1".
    if (!number.empty()) {
        line += m_separator;
        line += number;
    }
    line += m_separator;
    line += writable ? '1' : '0';
    writeLine(std::move(line));
}

void QuarnEmacsRequestHandler::raiseEditor() {}

void QuarnEmacsRequestHandler::showMessage(std::string_view text)
{
    showStatus(text);
}

void QuarnEmacsRequestHandler::showStatus(std::string_view text)
{
    writeLine("A" + textField(text));
}

void QuarnEmacsRequestHandler::showError(std::string_view text)
{
    writeLine("a" + textField(text));
}

void QuarnEmacsRequestHandler::showSessionMessage(std::string_view text)
{
    if (!m_lineMarks) {
        showMessage(text);
        return;
    }
    writeLine("S" + textField(text));
}

void QuarnEmacsRequestHandler::showSessionError(std::string_view text)
{
    if (!m_lineMarks) {
        showError(text);
        return;
    }
    writeLine("E" + textField(text));
}

void QuarnEmacsRequestHandler::writeMark(char bracket, std::uint64_t number)
{
    // For example, bracket ']' and number 7 give the line "]7".
    writeLine(bracket + std::to_string(number));
}

void QuarnEmacsRequestHandler::showFileAtPosition(std::string_view path, std::uint32_t position, bool writable)
{
    writeFileLine('o', path, std::to_string(position), writable);
}

void QuarnEmacsRequestHandler::showFileAtLine(std::string_view path, std::uint32_t line, bool writable)
{
    writeFileLine('O', path, std::to_string(line), writable);
}

void QuarnEmacsRequestHandler::reloadFile(std::string_view path, bool writable)
{
    writeFileLine('w', path, std::string(), writable);
}

void QuarnEmacsRequestHandler::showFileText(std::string_view path, std::string_view text)
{
    if (hasLineEnd(path)) {
        showError(InvalidPath);
        return;
    }
    std::string line = "p" + pathField(path);
    line += m_separator;
    line += textField(text);
    writeLine(std::move(line));
}

} // namespace quarn
