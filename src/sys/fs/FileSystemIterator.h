#pragma once

#include <dirent.h>

#include <optional>

#include "sys/fs/Path.h"

namespace quarn {

/// Walks the entries of one directory in the order the system's directory
/// listing yields them; "." and ".." are never returned. Each entry is the
/// directory's path with the entry name appended. Owns the open directory
/// stream and closes it when destroyed.
class FileSystemIterator {
public:
    /// Opens the listing; isOpen() tells whether that worked.
    explicit FileSystemIterator(const Path& directory);
    ~FileSystemIterator();

    FileSystemIterator(const FileSystemIterator&) = delete;
    FileSystemIterator& operator=(const FileSystemIterator&) = delete;

    bool isOpen() const { return m_stream != nullptr; }

    /// The next entry, or nothing at the end (and ever after).
    std::optional<Path> next();

    /// The entry returned last; empty before the first and after the end.
    const Path& current() const { return m_current; }

private:
    Path m_directory;
    Path m_current;
    DIR* m_stream = nullptr;
};

} // namespace quarn
