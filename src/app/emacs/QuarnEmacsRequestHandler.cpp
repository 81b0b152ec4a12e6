#include "app/emacs/QuarnEmacsRequestHandler.h"

#include "base/object/Class.h"
#include "sys/fs/Path.h"

#include <cerrno>
#include <poll.h>

namespace quarn {

QUARN_REGISTER_CLASS(QuarnEmacsRequestHandler, EditorRequestHandler);

namespace {

// How long a line may wait for Emacs to make room in the pipe before the
// output counts as failed: Emacs reads its process output whenever it is
// idle, so a pipe that stays full this long belongs to an Emacs that hangs.
constexpr int s_stallLimitMs = 10000;

} // namespace

QuarnEmacsRequestHandler::QuarnEmacsRequestHandler(int fd)
    : m_fd(fd)
{
    writeLine("|\t|");
}

QuarnEmacsRequestHandler::~QuarnEmacsRequestHandler() = default;

std::string QuarnEmacsRequestHandler::pathField(std::string_view path)
{
    if (path.empty())
        return std::string();
    return Path(path).nativeText();
}

void QuarnEmacsRequestHandler::writeLine(std::string line)
{
    if (m_failed)
        return;
    line += '\n';
    std::size_t written = 0;
    while (written < line.size()) {
        ssize_t n = ::write(m_fd, line.data() + written, line.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{m_fd, POLLOUT, 0};
            int polled;
            do {
                polled = ::poll(&ready, 1, s_stallLimitMs);
            } while (polled < 0 && errno == EINTR);
            if (polled > 0 && !(ready.revents & (POLLERR | POLLNVAL)))
                continue;
        }
        m_failed = true;
        return;
    }
}

void QuarnEmacsRequestHandler::writeFileLine(char command, std::string_view path, const std::string& number,
                                             bool writable)
{
    std::string line(1, command);
    line += pathField(path);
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
    writeLine("A" + std::string(text));
}

void QuarnEmacsRequestHandler::showError(std::string_view text)
{
    writeLine("a" + std::string(text));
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
    std::string line = "p" + pathField(path);
    line += m_separator;
    line += text;
    writeLine(std::move(line));
}

} // namespace quarn
