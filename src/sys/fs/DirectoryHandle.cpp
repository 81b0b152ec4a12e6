/*
 * Gives a directory that has been opened once and is then worked in through its descriptor alone,
 * so later changes to its path cannot redirect anything done through the handle. open() and
 * subdirectory() produce handles, and distrustReason() checks the opened object itself. The file
 * and listing operations accept only a single name checked by isComponent and resolve it with the
 * *at() calls relative to m_fd. A handle owns its descriptor, is move-only and closes the
 * descriptor when destroyed. A handle that failed to open holds -1, and every operation on it
 * fails at once.
 */
#include "sys/fs/DirectoryHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quarn {

namespace {

// O_DIRECTORY makes the open fail on anything but a directory, O_NOFOLLOW makes it fail when the
// last component is a symbolic link, and O_CLOEXEC keeps the descriptor out of programs started
// with exec.
constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Accepts only a name that stays inside this directory: "a/b", "..", "." and "" are all refused,
// and an embedded NUL is refused because it would silently cut the name short at the system call.
bool isComponent(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
           && name.find('\0') == std::string_view::npos;
}

} // namespace

DirectoryHandle::~DirectoryHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left at -1, so its destructor closes nothing and the descriptor has exactly one
// owner.
DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept
{
    // Without this guard, a self-move would close the descriptor and then keep the closed number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

DirectoryHandle DirectoryHandle::open(const std::string& path)
{
    int fd;
    // A call interrupted by a signal is retried. On failure the handle holds -1, and errno still
    // tells why the open failed.
    do {
        fd = ::open(path.c_str(), DirectoryFlags);
    } while (fd < 0 && errno == EINTR);
    return DirectoryHandle(fd);
}

std::string DirectoryHandle::distrustReason() const
{
    struct stat status;
    // fstat works on the descriptor, so the checks judge the directory that was actually opened,
    // not whatever its name points to now.
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0)
        return "it cannot be opened as a directory";
    if (!S_ISDIR(status.st_mode))
        return "it is not a directory";
    if (status.st_uid != ::geteuid())
        return "it belongs to another user";
    // For example, mode 0755 passes, while 0775 or 0757 is refused.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "other users may write in it";
    return {};
}

DirectoryHandle DirectoryHandle::subdirectory(std::string_view name, bool make, mode_t mode) const
{
    if (m_fd < 0 || !isComponent(name)) {
        // Sets errno for a bad name or a closed handle, so a caller sees a reason just as it does
        // for a failed open.
        errno = EINVAL;
        return DirectoryHandle();
    }
    const std::string component(name);
    // EEXIST is ignored. The open below still refuses a file or link of that name, because of
    // O_DIRECTORY and O_NOFOLLOW.
    if (make && ::mkdirat(m_fd, component.c_str(), mode) != 0 && errno != EEXIST)
        return DirectoryHandle();
    int fd;
    do {
        fd = ::openat(m_fd, component.c_str(), DirectoryFlags);
    } while (fd < 0 && errno == EINTR);
    return DirectoryHandle(fd);
}

bool DirectoryHandle::writeNewFile(std::string_view name, std::string_view content, mode_t mode) const
{
    if (m_fd < 0 || !isComponent(name))
        return false;
    const std::string component(name);
    // An old file of ours (left by a process that ended without cleaning up)
    // goes first; whatever else stands there is not written through either:
    // the exclusive creation below fails on it.
    if (::unlinkat(m_fd, component.c_str(), 0) != 0 && errno != ENOENT)
        return false;
    int fd;
    do {
        // O_EXCL together with O_NOFOLLOW makes the open fail if anything, including a link,
        // appears under the name after the unlink.
        fd = ::openat(m_fd, component.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    bool ok = true;
    // Loops over partial writes. A result of 0 counts as failure, so the loop cannot spin without
    // making progress.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Errors can surface only at close, so a failing close also makes the result false.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

std::optional<std::string> DirectoryHandle::readFile(std::string_view name, std::size_t maxBytes) const
{
    if (m_fd < 0 || !isComponent(name))
        return std::nullopt;
    const std::string component(name);
    // Non-blocking, so that a FIFO in its place cannot hold the open.
    int fd;
    do {
        fd = ::openat(m_fd, component.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    struct stat status;
    // Only a regular file is read; a directory, FIFO or device of that name gives nothing.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content(maxBytes, '\0');
    std::size_t got = 0;
    // End of file or a read error ends the loop, and whatever was read until then is returned.
    // With maxBytes 0, any regular file gives an empty string.
    while (got < maxBytes) {
        const ssize_t n = ::read(fd, content.data() + got, maxBytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    content.resize(got);
    return content;
}

bool DirectoryHandle::removeFile(std::string_view name) const
{
    // A bad name returns false without setting errno. For a directory entry, unlinkat without
    // flags fails.
    return m_fd >= 0 && isComponent(name) && ::unlinkat(m_fd, std::string(name).c_str(), 0) == 0;
}

bool DirectoryHandle::removeDirectory(std::string_view name) const
{
    // With AT_REMOVEDIR, unlinkat removes only an empty directory.
    return m_fd >= 0 && isComponent(name) && ::unlinkat(m_fd, std::string(name).c_str(), AT_REMOVEDIR) == 0;
}

std::vector<std::string> DirectoryHandle::names() const
{
    std::vector<std::string> found;
    if (m_fd < 0)
        return found;
    // The stream takes over a descriptor of its own, so this one stays open.
    const int copy = ::openat(m_fd, ".", DirectoryFlags);
    if (copy < 0)
        return found;
    // On success the stream owns the copy and closedir closes it; on failure it is closed by hand.
    DIR* stream = ::fdopendir(copy);
    if (!stream) {
        ::close(copy);
        return found;
    }
    while (dirent* entry = ::readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        found.emplace_back(entry->d_name);
    }
    ::closedir(stream);
    return found;
}

} // namespace quarn
