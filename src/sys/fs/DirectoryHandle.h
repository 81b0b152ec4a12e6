#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// An open directory, worked in through its descriptor: whatever is made,
/// read or removed inside it is named relative to the descriptor, and no
/// name is ever followed through a symbolic link. Once the directory is
/// open and checked, renaming it or putting something else under its name
/// does not redirect anything done through the handle.
///
/// Names given to the operations are single components (no "/").
class DirectoryHandle {
public:
    DirectoryHandle() = default;
    ~DirectoryHandle();
    DirectoryHandle(DirectoryHandle&& other) noexcept;
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    /// Opens the directory at `path`; the last component must not be a
    /// symbolic link. Not open on failure (errno tells why).
    static DirectoryHandle open(const std::string& path);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    /// Why this directory must not hold the user's private files: empty when
    /// it is a directory owned by the effective user that no one else may
    /// write in.
    std::string distrustReason() const;

    /// The subdirectory `name`, opened without following a link; made first
    /// with `mode` (less the umask) when `make` is set and it is missing.
    DirectoryHandle subdirectory(std::string_view name, bool make, mode_t mode = 0700) const;

    /// Creates the file `name` afresh holding `content`: an old entry of that
    /// name is removed first, and the new file is made exclusively, so an
    /// existing file or link is never written through. False on failure.
    bool writeNewFile(std::string_view name, std::string_view content, mode_t mode = 0600) const;

    /// The first `maxBytes` bytes of the regular file `name`; nothing when it
    /// is missing, a link or not a regular file (a FIFO is not waited on).
    std::optional<std::string> readFile(std::string_view name, std::size_t maxBytes) const;

    bool removeFile(std::string_view name) const;
    /// Removes the subdirectory `name` when it is empty.
    bool removeDirectory(std::string_view name) const;

    /// The names in the directory, "." and ".." left out, in the system's
    /// order.
    std::vector<std::string> names() const;

private:
    explicit DirectoryHandle(int fd) : m_fd(fd) {}

    int m_fd = -1;
};

} // namespace quarn
