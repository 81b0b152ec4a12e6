/*
 * Exercises EditorRequestHandler through RecordingEditor, which logs what it is asked to show as
 * text lines. A FakeIde sits on the far side of a connected QuarnRequestHandler. Actions are
 * queued with post and run on work turns of the system loop. The tests check the editor lines, the
 * calls that reach the fake IDE, and the file records the handler keeps for later lookup and
 * reload.
 */
#include "editor/EditorRequestHandler.h"

#include "FakeIde.h"
#include "RecordingEditor.h"
#include "editor/EditorFile.h"
#include "editor/QuarnRequestHandler.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace quarn {
namespace {

using testsupport::FakeIde;
using testsupport::RecordingEditor;
using testsupport::resultOf;
using testsupport::ScratchDir;
using testsupport::text;
using Lines = std::vector<std::string>;

// Builds the attribute dict a file request carries: the full path and whether the file may be
// written.
PotDict attributes(const std::string& fullName, bool writable)
{
    PotDict dict;
    dict.set("FullName", text(fullName));
    dict.set("Writable", writable);
    return dict;
}

class EditorRequestHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The editor takes its proxy from the handler, so the connection must succeed before
        // setProxy.
        ASSERT_TRUE(ide.connect(fake.address(), 5));
        editor.setProxy(ide.proxy());
        // Registering it as a work handler lets the loop passes of runUntil give it work turns.
        System().addWorkHandler(&editor);
    }
    void TearDown() override
    {
        // Removed before draining, so no further work turn reaches the editor while the loop
        // empties.
        System().removeWorkHandler(&editor);
        testsupport::drainLoop();
    }

    // Queues one action and runs work turns until it is done.
    void perform(const char* action, const Pot& args)
    {
        editor.post(action, args);
        // Fails the test if the queue has not emptied within the passes runUntil allows.
        ASSERT_TRUE(testsupport::runUntil([&] { return editor.pendingCount() == 0; }));
    }

    FakeIde fake;
    QuarnRequestHandler ide;
    RecordingEditor editor;
};

TEST_F(EditorRequestHandlerTest, ActionsAndWhatTheEditorIsAskedToDo)
{
    struct Row {
        const char* label;
        const char* action;
        Pot args;
        Lines editor;
        Lines calls;
    };
    // withLine and withBoth name a writable file and withPos a read-only one. The last number of
    // each expected editor line follows that flag.
    PotDict withLine;
    withLine.set("PIP", "pip:a");
    withLine.set("Line", 12);
    withLine.set("Attributes", attributes("/src/a.c", true));
    PotDict withPos;
    withPos.set("PIP", "pip:b");
    withPos.set("Pos", 40);
    withPos.set("Attributes", attributes("/src/b.c", false));
    // A copy of withLine with a Pos added; its row shows that Line wins over Pos.
    PotDict withBoth = withLine;
    withBoth.set("PIP", "pip:c");
    withBoth.set("Pos", 99);
    PotDict noName;
    noName.set("PIP", "pip:d");
    noName.set("Line", 1);
    noName.set("Attributes", attributes("", true));

    const Row rows[] = {
        {"LoadFile shows position 0 read-only, no call", "LoadFile", Pot("b.h"), {"position b.h 0 0"}, {}},
        {"LoadFileItem with nothing", "LoadFileItem", PotArray(), {"error No file"}, {}},
        {"ShowFileAt with Line", "ShowFileAt", withLine, {"line /src/a.c 12 1"}, {"PR AttachObserverToFile"}},
        {"ShowFileAt with Pos", "ShowFileAt", withPos, {"position /src/b.c 40 0"}, {"PR AttachObserverToFile"}},
        {"ShowFileAt with both uses Line", "ShowFileAt", withBoth, {"line /src/a.c 12 1"}, {"PR AttachObserverToFile"}},
        {"ShowFileAt without a name", "ShowFileAt", noName, {"error Invalid file path."}, {}},
        {"an unknown action", "Whatever", Pot(1), {}, {}},
        {"UpdateFile for a file never shown", "UpdateFile", Pot("pip:none"), {}, {}},
    };
    // Logs from the previous row are cleared, so each row sees only its own lines and calls.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        editor.seen.clear();
        fake.calls.clear();
        perform(row.action, row.args);
        EXPECT_EQ(editor.seen, row.editor);
        EXPECT_EQ(fake.callNames(), row.calls);
    }
}

TEST_F(EditorRequestHandlerTest, MissingAttributesAreAskedForAndTheFileIsWatchedOnce)
{
    // An action without attributes makes the handler ask the IDE for them, and this answer
    // supplies them.
    fake.answer("GetFileAttributes", resultOf({true, attributes("/src/x.c", true)}));
    perform("LoadFileItem", PotArray::of({"pip:x"}));
    // The second load asks for the attributes again but attaches no second observer.
    perform("LoadFileItem", PotArray::of({"pip:x"}));
    EXPECT_EQ(editor.seen, (Lines{"position /src/x.c 0 1", "position /src/x.c 0 1"}));
    EXPECT_EQ(fake.callNames(), (Lines{"PR GetFileAttributes", "PR AttachObserverToFile", "PR GetFileAttributes"}));
    EXPECT_EQ(fake.calls[0].params, PotArray::of({"pip:x"}));
    ASSERT_EQ(fake.calls[1].params.size(), 2u);
    EXPECT_EQ(fake.calls[1].params.at(std::size_t{0}), Pot("pip:x"));
    std::string url(fake.calls[1].params.at(1).asString().view());
    EXPECT_EQ(url.rfind("http://", 0), 0u) << url;
    EXPECT_EQ(url.substr(url.size() - 13), "/QuarnService") << url;
    EXPECT_EQ(editor.fileCount(), 1u);
    EXPECT_EQ(editor.lookupFile("/src/x.c"), "pip:x");
}

TEST_F(EditorRequestHandlerTest, FailedAttributeCallMeansNoFile)
{
    // An error answer is reported as an invalid path and leaves no file record.
    fake.answer("GetFileAttributes", IACExecError("unknown"));
    perform("LoadFileItem", PotArray::of({"pip:gone"}));
    EXPECT_EQ(editor.seen, (Lines{"error Invalid file path."}));
    EXPECT_EQ(editor.fileCount(), 0u);
}

TEST_F(EditorRequestHandlerTest, OneActionPerTurnOldestFirst)
{
    editor.post("LoadFile", Pot("1"));
    editor.post("LoadFile", Pot("2"));
    // A hand-made work event stands in for a loop turn.
    SysEvent work;
    work.type = SysWork;
    editor.HandleEvent(work);
    EXPECT_EQ(editor.seen, (Lines{"position 1 0 0"}));
    editor.HandleEvent(work);
    // The third turn finds the queue empty and adds nothing.
    editor.HandleEvent(work);
    EXPECT_EQ(editor.seen, (Lines{"position 1 0 0", "position 2 0 0"}));
}

TEST_F(EditorRequestHandlerTest, NoTurnWithoutAProxy)
{
    RecordingEditor lone;
    lone.post("LoadFile", Pot("x"));
    // Without setProxy the editor takes no pending action, even though one is queued.
    EXPECT_FALSE(lone.TakePending());
}

TEST_F(EditorRequestHandlerTest, ChangedFilesAreReloadedWithTheirWritableFlagAndFoundByAnyName)
{
    ScratchDir dir("quarn-editor-test");
    ASSERT_FALSE(dir.path().empty());
    const std::string file = dir.path() + "/real.c";
    std::ofstream(file) << "int x;\n";
    // The symlink gives a second path to the same file.
    std::filesystem::create_symlink(file, dir.path() + "/link.c");

    PotDict shown;
    shown.set("PIP", "pip:real");
    shown.set("Line", 1);
    shown.set("Attributes", attributes(file, true));
    perform("ShowFileAt", shown);

    struct Row {
        std::string name;
        const char* key;
    };
    const Row rows[] = {
        {file, "pip:real"},
        {dir.path() + "/./real.c", "pip:real"},
        {dir.path() + "/sub/../real.c", "pip:real"},
        {dir.path() + "/link.c", "pip:real"},
        {dir.path() + "/other.c", ""},
        {"", ""},
    };
    // Equivalent spellings of the path, including the one through the symlink, find the record. An
    // unrelated name or an empty name finds none.
    for (const Row& row : rows)
        EXPECT_EQ(editor.lookupFile(row.name), row.key) << row.name;

    editor.seen.clear();
    perform("UpdateFile", Pot("pip:real"));
    // Drops write permission, so the second reload reports the file as read-only unless the
    // process may still write it.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    perform("UpdateFile", Pot("pip:real"));
    // Root may write anything: the file system's answer is what counts.
    const char* expected = ::access(file.c_str(), W_OK) == 0 ? "1" : "0";
    EXPECT_EQ(editor.seen, (Lines{"reload " + file + " 1", "reload " + file + " " + expected}));
}

} // namespace
} // namespace quarn
