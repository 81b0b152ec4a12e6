/*
 * Tests DirectoryHandle, which opens a directory once and then does all its work through that
 * descriptor. Each test makes two sibling directories in a scratch folder and opens one. It then
 * renames, relinks, or plants links and FIFOs around it, and checks that reads, writes,
 * subdirectories and removals still land in the opened directory and never pass through a link.
 * The last test shows that ExitFileRegistry, given a descriptor and a name, removes the registered
 * file and directory wherever the directory went, and leaves a look-alike at the old path in
 * place.
 */
#include "sys/fs/DirectoryHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/ScratchDir.h"
#include "sys/exit/ExitFileRegistry.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;

// Reads the whole file as raw bytes, for comparing with what a handle wrote.
std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next line runs.
    std::ofstream(path, std::ios::binary) << text;
}

class DirectoryHandleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty path means mkdtemp failed, and nothing below could work then.
        ASSERT_FALSE(scratch.path().empty());
        mine = scratch.path() + "/mine";
        elsewhere = scratch.path() + "/elsewhere";
        // Mode 0700 keeps both directories owner-only, so a fresh handle starts with no distrust
        // reason.
        ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    }

    // Removed with all its contents when the fixture is destroyed, after the handles held as
    // locals in the test body are gone.
    ScratchDir scratch{"dirhandle-test"};
    std::string mine;
    std::string elsewhere;
};

TEST_F(DirectoryHandleTest, OpensOnlyARealDirectoryAndJudgesItThroughTheDescriptor)
{
    // Three opens follow that must fail: a symlink to a real directory, a plain file, and an
    // absent name.
    ASSERT_EQ(::symlink(mine.c_str(), (scratch.path() + "/link").c_str()), 0);
    writeText(scratch.path() + "/file", "x");
    EXPECT_FALSE(DirectoryHandle::open(scratch.path() + "/link").isOpen()) << "a link is not followed";
    EXPECT_FALSE(DirectoryHandle::open(scratch.path() + "/file").isOpen());
    EXPECT_FALSE(DirectoryHandle::open(scratch.path() + "/missing").isOpen());

    DirectoryHandle handle = DirectoryHandle::open(mine);
    ASSERT_TRUE(handle.isOpen());
    // An empty reason means the handle accepts the directory.
    EXPECT_EQ(handle.distrustReason(), "");
    // Group write (0770) and, below, other write and search (0703) each bring a reason. The
    // existing handle sees these chmods made by path because it judges through its descriptor.
    ASSERT_EQ(::chmod(mine.c_str(), 0770), 0);
    EXPECT_EQ(handle.distrustReason(), "other users may write in it");
    ASSERT_EQ(::chmod(mine.c_str(), 0703), 0);
    EXPECT_EQ(handle.distrustReason(), "other users may write in it");
    // Back to 0700, so the ownership check below is tested on its own.
    ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
    // Only root may chown; afterwards the mode is acceptable again and only the owner differs.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
        EXPECT_EQ(handle.distrustReason(), "it belongs to another user");
    }
}

TEST_F(DirectoryHandleTest, WorkGoesToTheOpenedDirectoryAfterItsNameIsTakenOver)
{
    DirectoryHandle handle = DirectoryHandle::open(mine);
    ASSERT_TRUE(handle.isOpen());
    // The directory moves away and a link to another stands at its name.
    const std::string moved = scratch.path() + "/moved";
    // After the rename the descriptor still refers to the moved directory, while any write made by
    // path would now go through the link into elsewhere.
    ASSERT_EQ(::rename(mine.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), mine.c_str()), 0);

    EXPECT_TRUE(handle.writeNewFile("session", "4711\n"));
    // With true a missing subdirectory is made, and the checks below find it under moved.
    DirectoryHandle sub = handle.subdirectory("IAC", true);
    ASSERT_TRUE(sub.isOpen());
    EXPECT_TRUE(sub.writeNewFile("quarn", "1\n"));
    EXPECT_EQ(contentsOf(moved + "/session"), "4711\n");
    EXPECT_EQ(contentsOf(moved + "/IAC/quarn"), "1\n");
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing was written through the link";
    // readFile takes a byte limit; 64 is more than the five bytes written.
    EXPECT_EQ(handle.readFile("session", 64), std::optional<std::string>("4711\n"));
    std::vector<std::string> names = handle.names();
    std::sort(names.begin(), names.end());
    // The order of names() is not given, so the list is sorted before comparing.
    EXPECT_EQ(names, (std::vector<std::string>{"IAC", "session"}));
    EXPECT_TRUE(sub.removeFile("quarn"));
    EXPECT_TRUE(handle.removeDirectory("IAC"));
    EXPECT_FALSE(fs::exists(moved + "/IAC"));
}

TEST_F(DirectoryHandleTest, NamesInsideAreNeverFollowedOrWrittenThrough)
{
    DirectoryHandle handle = DirectoryHandle::open(mine);
    ASSERT_TRUE(handle.isOpen());
    const std::string victim = elsewhere + "/victim";
    writeText(victim, "precious");
    // Plants a link to a file outside, a link to a directory outside, and a FIFO, all at names the
    // handle is then asked about.
    ASSERT_EQ(::symlink(victim.c_str(), (mine + "/session").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (mine + "/IAC").c_str()), 0);
    ASSERT_EQ(::mkfifo((mine + "/fifo").c_str(), 0600), 0);

    EXPECT_EQ(handle.readFile("session", 64), std::nullopt) << "a link is not read through";
    EXPECT_EQ(handle.readFile("fifo", 64), std::nullopt) << "a FIFO is neither read nor waited on";
    EXPECT_EQ(handle.readFile("missing", 64), std::nullopt);
    EXPECT_FALSE(handle.subdirectory("IAC", true).isOpen()) << "a link to a directory is not entered";
    // A parent reference and a name with a slash are both refused as a single component.
    EXPECT_FALSE(handle.subdirectory("..", false).isOpen());
    EXPECT_FALSE(handle.subdirectory("a/b", true).isOpen());

    // Writing replaces the link by a file of its own.
    EXPECT_TRUE(handle.writeNewFile("session", "4711\n"));
    // The file outside keeps its text, and session is now a regular file holding the new text.
    EXPECT_EQ(contentsOf(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(mine + "/session"));
    EXPECT_EQ(contentsOf(mine + "/session"), "4711\n");

    // Only the first bytes of a long file are read.
    writeText(mine + "/long", std::string(1000, '7'));
    // The limit caps the read at 10 of the 1000 bytes.
    EXPECT_EQ(handle.readFile("long", 10), std::optional<std::string>(std::string(10, '7')));
}

TEST_F(DirectoryHandleTest, RemovalAtExitGoesThroughTheDirectoryWhereverItWent)
{
    DirectoryHandle parent = DirectoryHandle::open(mine);
    DirectoryHandle session = parent.subdirectory("session_1", true);
    ASSERT_TRUE(session.writeNewFile("quarn", "1\n"));
    const std::string pathDirectory = mine + "/session_1";
    const std::string pathFile = pathDirectory + "/quarn";
    // Each entry is a directory descriptor, a name relative to it, and the path by which
    // isRegistered looks the entry up.
    ExitFileRegistry::registerDirectoryAt(parent.fd(), "session_1", pathDirectory);
    ExitFileRegistry::registerFileAt(session.fd(), "quarn", pathFile);
    EXPECT_TRUE(ExitFileRegistry::isRegistered(pathFile));

    // Moved away, with a look-alike at the old place that must stay.
    const std::string moved = scratch.path() + "/moved";
    // The old paths are rebuilt with a directory and a file holding other text; a removal made by
    // path would hit these.
    ASSERT_EQ(::rename(mine.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(pathDirectory.c_str(), 0700), 0);
    writeText(pathFile, "not ours");

    // Removal goes through the registered descriptors: the file inside session_1 first, then
    // session_1 itself in the moved directory.
    ExitFileRegistry::removeAll();
    EXPECT_FALSE(fs::exists(moved + "/session_1")) << "our file and then our directory went";
    // The look-alike at the old path keeps its content.
    EXPECT_EQ(contentsOf(pathFile), "not ours");
    // removeAll also clears the registry.
    EXPECT_FALSE(ExitFileRegistry::isRegistered(pathFile));
}

} // namespace
} // namespace quarn
