/*
 * Carries out disk operations on paths through the plain path-based POSIX calls. Each public
 * operation ends in succeed() or fail(), which together keep m_lastFailure holding either the
 * empty path or the path that failed. makeDirectory may create several levels through makeOne.
 * Recursive removal goes through removeTree, which records the first child it could not remove.
 * makeIterator hands the listing itself to FileSystemIterator.
 */
#include "sys/fs/FileSystem.h"

#include "base/object/Class.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quarn {

QUARN_REGISTER_CLASS(FileSystem, Object);

bool FileSystem::succeed()
{
    m_lastFailure = Path();
    return true;
}

bool FileSystem::fail(const Path& path)
{
    m_lastFailure = path;
    return false;
}

bool FileSystem::exists(const Path& path)
{
    struct stat status;
    // stat follows links, so a dangling symbolic link counts as missing.
    return stat(path.nativeText().c_str(), &status) == 0 ? succeed() : fail(path);
}

bool FileSystem::isDirectory(const Path& path)
{
    struct stat status;
    if (stat(path.nativeText().c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return fail(path);
    return succeed();
}

bool FileSystem::isWritable(const Path& path)
{
    // AT_EACCESS makes the check use the effective ids rather than the real ones.
    return faccessat(AT_FDCWD, path.nativeText().c_str(), W_OK, AT_EACCESS) == 0 ? succeed() : fail(path);
}

// Creates one level. stat follows links, so a link to an existing directory also counts as success
// here.
static bool makeOne(const std::string& native, mode_t mode)
{
    if (mkdir(native.c_str(), mode) == 0)
        return true;
    // Someone (possibly a peer process) made it meanwhile: as good as ours,
    // as long as it is a directory.
    struct stat status;
    return errno == EEXIST && stat(native.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool FileSystem::makeDirectory(const Path& path, Parents parents, mode_t mode)
{
    Path target = path;
    // Normalizing drops trailing slashes and "." and ".." parts first, so "a/b/" and "a/b/." both
    // name "a/b".
    target.normalize();
    const std::string& native = target.nativeText();
    if (native.empty())
        return fail(path);
    if (native == "/")
        return isDirectory(target) ? succeed() : fail(path);

    if (parents == Parents::No)
        return makeOne(native, mode) ? succeed() : fail(path);

    struct stat status;
    // A target that already exists ends the work here, as success if it is a directory and as
    // failure otherwise.
    if (stat(native.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode) ? succeed() : fail(path);

    // Collect the missing directories from the innermost outwards, stopping
    // at the first one that exists (or at the root, or at "." for a
    // relative path), then create them outermost first.
    std::vector<Path> missing;
    // For example, with target "a/b/c" and only "a" present: "a/b/c" and "a/b" are collected, the
    // walk stops at "a", and then "a/b" is made before "a/b/c".
    Path walk = target;
    for (;;) {
        const std::string& text = walk.nativeText();
        if (text.empty() || text == "/" || text == ".")
            break;
        if (stat(text.c_str(), &status) == 0)
            break;
        missing.push_back(walk);
        Path up = walk.parent();
        // Stops the walk if parent() gives back the same text, which would otherwise loop forever.
        if (up.nativeText() == text)
            break;
        walk = up;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!makeOne(it->nativeText(), mode))
            return fail(*it);
    }
    return succeed();
}

bool FileSystem::setMode(const Path& path, mode_t mode)
{
    return chmod(path.nativeText().c_str(), mode) == 0 ? succeed() : fail(path);
}

bool FileSystem::removeFile(const Path& path)
{
    return unlink(path.nativeText().c_str()) == 0 ? succeed() : fail(path);
}

// Empties the directory without removing it. m_lastFailure is set only for the first child whose
// removal failed. A failing opendir or lstat makes the result false but records no path.
bool FileSystem::removeTree(const std::string& native)
{
    DIR* stream = opendir(native.c_str());
    if (!stream)
        return false;
    bool ok = true;
    while (struct dirent* entry = readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        std::string child = native;
        // Avoids a doubled separator when the given text already ends in "/".
        if (child.back() != '/')
            child += '/';
        child += entry->d_name;
        // lstat: a link to a directory is removed as a link, never walked
        // into, or a link could make us delete someone else's files.
        struct stat status;
        if (lstat(child.c_str(), &status) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            // The subtree is emptied before rmdir, because rmdir removes only an empty directory.
            if (!removeTree(child) || rmdir(child.c_str()) != 0) {
                if (ok)
                    m_lastFailure = Path(child);
                ok = false;
            }
        } else if (unlink(child.c_str()) != 0) {
            if (ok)
                m_lastFailure = Path(child);
            ok = false;
        }
    }
    closedir(stream);
    return ok;
}

bool FileSystem::removeDirectory(const Path& path, Recursive recursive)
{
    const std::string& native = path.nativeText();
    if (recursive == Recursive::Yes) {
        struct stat status;
        // A link named as the directory is not followed either.
        if (lstat(native.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return fail(path);
        // Cleared so that, after removeTree, an empty value shows that no child was recorded.
        m_lastFailure = Path();
        if (!removeTree(native)) {
            // No child was named, so the directory itself is reported.
            if (m_lastFailure.isEmpty())
                m_lastFailure = path;
            return false;
        }
    }
    // Without Recursive::Yes, rmdir fails on a directory that is not empty.
    return rmdir(native.c_str()) == 0 ? succeed() : fail(path);
}

std::unique_ptr<FileSystemIterator> FileSystem::makeIterator(const Path& path)
{
    auto iterator = std::make_unique<FileSystemIterator>(path);
    if (!iterator->isOpen()) {
        fail(path);
        return nullptr;
    }
    succeed();
    return iterator;
}

} // namespace quarn
