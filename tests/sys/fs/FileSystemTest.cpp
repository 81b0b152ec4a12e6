/*
 * Tests FileSystem's existence, directory, mode, iteration and removal calls against a real
 * temporary tree. SetUp makes a unique directory with mkdtemp, and each test builds files and
 * directories below it through under(). TearDown removes the whole tree recursively with a
 * FileSystem of its own. Failing calls are checked for the path they leave in lastFailure(), which
 * names the path the call could not handle.
 */
#include "sys/fs/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Each test works below a fresh directory of its own and removes it again.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-fs-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the created directory's
        // name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = Path(pattern);
    }
    void TearDown() override
    {
        FileSystem fs;
        // Recursive, so the files and subdirectories a test left behind go too.
        fs.removeDirectory(m_root, FileSystem::Recursive::Yes);
    }

    // Joins a relative text onto the root; for example, under("a/b") gives <root>/a/b.
    Path under(const char* relative) const
    {
        Path path = m_root;
        path.append(relative);
        return path;
    }
    // Creates or truncates the file; its parent must already exist, or nothing is written.
    static void writeFile(const Path& path, const char* content = "x") { std::ofstream(path.nativeText()) << content; }

    Path m_root;
    FileSystem m_fs;
};

TEST_F(FileSystemTest, ExistsAndIsDirectory)
{
    writeFile(under("file"));
    EXPECT_TRUE(m_fs.exists(m_root));
    EXPECT_TRUE(m_fs.lastFailure().isEmpty());
    EXPECT_TRUE(m_fs.isDirectory(m_root));
    EXPECT_TRUE(m_fs.exists(under("file")));
    EXPECT_FALSE(m_fs.isDirectory(under("file")));
    // isDirectory on a file fails and records the file's path.
    EXPECT_EQ(m_fs.lastFailure(), under("file"));
    EXPECT_FALSE(m_fs.exists(under("missing")));
    EXPECT_EQ(m_fs.lastFailure(), under("missing"));
}

TEST_F(FileSystemTest, MakeDirectoryWithParentsCreatesOutermostFirst)
{
    ASSERT_TRUE(m_fs.makeDirectory(under("a")));
    EXPECT_TRUE(m_fs.makeDirectory(under("a/b/c"), FileSystem::Parents::Yes));
    EXPECT_TRUE(m_fs.isDirectory(under("a/b")));
    EXPECT_TRUE(m_fs.isDirectory(under("a/b/c")));
    // Existing directories are a success, with or without parents.
    EXPECT_TRUE(m_fs.makeDirectory(under("a/b/c"), FileSystem::Parents::Yes));
    EXPECT_TRUE(m_fs.makeDirectory(under("a/b")));
    // The root already exists, so even with parents this succeeds.
    EXPECT_TRUE(m_fs.makeDirectory("/", FileSystem::Parents::Yes));
}

TEST_F(FileSystemTest, MakeDirectoryFailures)
{
    writeFile(under("file"));
    // Without parents a missing parent is a failure.
    EXPECT_FALSE(m_fs.makeDirectory(under("x/y")));
    // The missing x makes x/y fail, and x is not created along the way.
    EXPECT_EQ(m_fs.lastFailure(), under("x/y"));
    EXPECT_FALSE(m_fs.exists(under("x")));
    // A file in the way is not a directory that exists.
    EXPECT_FALSE(m_fs.makeDirectory(under("file")));
    EXPECT_FALSE(m_fs.makeDirectory(under("file"), FileSystem::Parents::Yes));
    // The failure names the directory that could not be made.
    EXPECT_FALSE(m_fs.makeDirectory(under("file/sub/deeper"), FileSystem::Parents::Yes));
    // The failure names file/sub, the first level that the plain file blocks.
    EXPECT_EQ(m_fs.lastFailure(), under("file/sub"));
    // An empty path is refused.
    EXPECT_FALSE(m_fs.makeDirectory(Path()));
}

TEST_F(FileSystemTest, MakeDirectoryUsesTheGivenModeAndSetModeChangesIt)
{
    // A umask of 022 clears no bit of 0700. The old mask is restored at once, and the check on p
    // shows that parents made along the way get the given mode too.
    mode_t old = umask(022);
    ASSERT_TRUE(m_fs.makeDirectory(under("p/q"), FileSystem::Parents::Yes, 0700));
    umask(old);
    struct stat status;
    ASSERT_EQ(stat(under("p").nativeText().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // 01777 adds the sticky bit, so setMode passes on more than the permission bits.
    ASSERT_TRUE(m_fs.setMode(under("p"), 01777));
    ASSERT_EQ(stat(under("p").nativeText().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 01777u);
    EXPECT_FALSE(m_fs.setMode(under("none"), 0700));
    EXPECT_EQ(m_fs.lastFailure(), under("none"));
}

TEST_F(FileSystemTest, IsWritable)
{
    writeFile(under("rw"));
    writeFile(under("ro"));
    ASSERT_EQ(chmod(under("ro").nativeText().c_str(), 0444), 0);
    EXPECT_TRUE(m_fs.isWritable(under("rw")));
    EXPECT_FALSE(m_fs.isWritable(under("missing")));
    // Root may write anything, so the read-only bit only tells for others.
    if (geteuid() != 0) {
        // Root bypasses permission bits, so the expectation flips for it.
        EXPECT_FALSE(m_fs.isWritable(under("ro")));
    } else {
        EXPECT_TRUE(m_fs.isWritable(under("ro")));
    }
}

TEST_F(FileSystemTest, IteratorListsEntriesWithoutDots)
{
    writeFile(under("one"));
    writeFile(under("two"));
    ASSERT_TRUE(m_fs.makeDirectory(under("sub")));
    // makeIterator returns an owning pointer, which is null on failure, as checked below.
    auto iterator = m_fs.makeIterator(m_root);
    ASSERT_NE(iterator, nullptr);
    std::set<std::string> names;
    while (auto entry = iterator->next()) {
        // Every entry reports the listed directory as its parent, and . and .. never appear.
        EXPECT_EQ(entry->parent(), m_root);
        names.insert(entry->baseName());
    }
    EXPECT_EQ(names, (std::set<std::string>{"one", "two", "sub"}));
    // Once exhausted, next stays empty and current is cleared.
    EXPECT_FALSE(iterator->next().has_value());
    EXPECT_TRUE(iterator->current().isEmpty());

    EXPECT_EQ(m_fs.makeIterator(under("missing")), nullptr);
    EXPECT_EQ(m_fs.lastFailure(), under("missing"));

    // A directory with no entries yields nothing on the first next.
    auto empty = m_fs.makeIterator(under("sub"));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->next().has_value());
}

TEST_F(FileSystemTest, RemoveFileAndDirectory)
{
    writeFile(under("file"));
    EXPECT_TRUE(m_fs.removeFile(under("file")));
    EXPECT_FALSE(m_fs.exists(under("file")));
    // Removing a file that is already gone reports failure.
    EXPECT_FALSE(m_fs.removeFile(under("file")));

    ASSERT_TRUE(m_fs.makeDirectory(under("d/e"), FileSystem::Parents::Yes));
    writeFile(under("d/e/f"));
    // Without Recursive a non-empty directory fails, and nothing inside it is touched.
    EXPECT_FALSE(m_fs.removeDirectory(under("d"))); // not empty
    EXPECT_EQ(m_fs.lastFailure(), under("d"));
    EXPECT_TRUE(m_fs.exists(under("d/e/f")));
    EXPECT_TRUE(m_fs.removeDirectory(under("d"), FileSystem::Recursive::Yes));
    EXPECT_FALSE(m_fs.exists(under("d")));
    // A missing directory is a failure.
    EXPECT_FALSE(m_fs.removeDirectory(under("d")));
}

TEST_F(FileSystemTest, RecursiveRemoveDoesNotFollowLinks)
{
    ASSERT_TRUE(m_fs.makeDirectory(under("keep")));
    writeFile(under("keep/precious"));
    ASSERT_TRUE(m_fs.makeDirectory(under("gone")));
    // gone/link and alias both point at keep, which holds a file that must survive.
    ASSERT_EQ(symlink(under("keep").nativeText().c_str(), under("gone/link").nativeText().c_str()), 0);
    ASSERT_EQ(symlink(under("keep").nativeText().c_str(), under("alias").nativeText().c_str()), 0);

    // The walk deletes the link inside gone, not the contents of keep.
    EXPECT_TRUE(m_fs.removeDirectory(under("gone"), FileSystem::Recursive::Yes));
    EXPECT_FALSE(m_fs.exists(under("gone")));
    EXPECT_TRUE(m_fs.exists(under("keep/precious")));
    // A link named as the directory is refused rather than walked.
    EXPECT_FALSE(m_fs.removeDirectory(under("alias"), FileSystem::Recursive::Yes));
    EXPECT_TRUE(m_fs.exists(under("keep/precious")));
}

} // namespace
} // namespace quarn
