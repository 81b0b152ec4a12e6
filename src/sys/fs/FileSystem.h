#pragma once

#include <sys/types.h>

#include <memory>

#include "base/object/Object.h"
#include "sys/fs/FileSystemIterator.h"
#include "sys/fs/Path.h"

namespace quarn {

/// Operations on the disk. Every operation answers true on success and
/// remembers the path concerned when it fails (lastFailure), and the empty
/// path when it succeeds, so a caller can say what went wrong without errno
/// plumbing. Nothing here throws.
///
/// Instances are cheap and independent; make one where needed.
class FileSystem : public Object {
public:
    QUARN_OBJECT(FileSystem);

    bool exists(const Path& path);
    bool isDirectory(const Path& path);
    /// True when this process may write the file, judged with its effective
    /// ids (what an editor uses to make a buffer read-only). A missing file
    /// is not writable.
    bool isWritable(const Path& path);

    /// Creates the directory. A directory that already exists counts as
    /// success; anything else in its place is a failure. With parents, every
    /// missing ancestor is created first, outermost first, each with `mode`
    /// (less the umask); creation stops at the first failure, which becomes
    /// lastFailure. The root "/" is never created.
    enum class Parents { No, Yes };
    bool makeDirectory(const Path& path, Parents parents = Parents::No, mode_t mode = 0777);
    bool setMode(const Path& path, mode_t mode);
    bool removeFile(const Path& path);
    /// Removes a directory. Without Recursive::Yes a directory that is not
    /// empty is a failure. With it, everything below is removed first;
    /// symbolic links are removed themselves and never followed.
    enum class Recursive { No, Yes };
    bool removeDirectory(const Path& path, Recursive recursive = Recursive::No);

    /// An iterator over the directory's entries ("." and ".." left out), or
    /// nullptr when the directory cannot be opened.
    std::unique_ptr<FileSystemIterator> makeIterator(const Path& path);

    const Path& lastFailure() const { return m_lastFailure; }

private:
    bool succeed();
    bool fail(const Path& path);
    bool removeTree(const std::string& native);

    Path m_lastFailure;
};

} // namespace quarn
