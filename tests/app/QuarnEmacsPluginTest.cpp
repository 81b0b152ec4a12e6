/*
 * Drives QuarnEmacsPlugin the way Emacs would. Command lines go in on one pipe and answer lines
 * come back on another, while a FakeIde records the calls the bridge makes over its connection.
 * Each input line sets editor state (file, line, selected text) and runs the IDE action its letter
 * names. The fixture connects before each test, waits for the registration calls to finish and
 * clears them, and runUntil or System().dispatch turns the event loop until a condition holds. The
 * tests cover split lines, the separator, a line arriving during a pending call, end of input,
 * quitting, and the order and bracketing of each command's answers.
 */
#include "app/emacs/QuarnEmacsPlugin.h"

#include "../editor/FakeIde.h"
#include "editor/EditorRequestHandler.h"
#include "editor/QuarnRequestHandler.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace quarn {
namespace {

using testsupport::FakeIde;
using testsupport::runUntil;
using Lines = std::vector<std::string>;

// Emacs's side: what it writes to the bridge and what it reads back.
class EmacsPipes {
public:
    // The input pipe blocks. pipe2 with O_NONBLOCK makes both output ends non-blocking, so read()
    // below returns what is there instead of waiting for the bridge.
    EmacsPipes()
    {
        EXPECT_EQ(::pipe2(m_input, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(m_output, O_CLOEXEC | O_NONBLOCK), 0);
    }
    ~EmacsPipes()
    {
        for (int fd : {m_input[0], m_input[1], m_output[0], m_output[1]})
            if (fd >= 0)
                ::close(fd);
    }
    // The bridge reads the input pipe's read end; the test writes its write end.
    int bridgeInput() const { return m_input[0]; }
    int bridgeOutput() const { return m_output[1]; }

    void write(const std::string& bytes)
    {
        // The whole string must go out in one write call, so each line reaches the bridge as
        // written.
        ASSERT_EQ(::write(m_input[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Closing the only write end gives the bridge end of file. Setting -1 keeps the destructor
    // from closing it twice.
    void closeInput()
    {
        ::close(m_input[1]);
        m_input[1] = -1;
    }
    /// The lines read so far (without their line feeds).
    const Lines& read()
    {
        // The returned list grows across calls and holds every line since creation. An unfinished
        // line waits in m_pending: chunks "ab\nc" then "d\n" give "ab", then "cd".
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_output[0], chunk, sizeof chunk)) > 0)
            m_pending.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos; m_pending.erase(0, end + 1))
            m_lines.push_back(m_pending.substr(0, end));
        return m_lines;
    }

private:
    int m_input[2] = {-1, -1};
    int m_output[2] = {-1, -1};
    // Bytes read but not yet ended by a line feed.
    std::string m_pending;
    Lines m_lines;
};

class QuarnEmacsPluginTest : public ::testing::Test {
protected:
    // Port 0 is passed with the fake IDE's address. Waiting until no IDE call is pending, then
    // clearing calls, leaves each test with only its own calls to count.
    void SetUp() override
    {
        plugin->connect(ide.address(), 0);
        ASSERT_TRUE(plugin->isConnected());
        ASSERT_TRUE(runUntil([&] { return plugin->ideHandler()->pendingCount() == 0; }));
        ide.calls.clear();
    }
    void TearDown() override
    {
        // The plugin reference is dropped before draining, so the events its teardown posts run
        // before the next test.
        plugin = nullptr;
        testsupport::drainLoop();
    }

    bool waitForCalls(std::size_t count)
    {
        return runUntil([&] { return ide.calls.size() >= count; });
    }

    FakeIde ide;
    EmacsPipes emacs;
    // Declared after ide and emacs, so it is built from existing pipe descriptors and destroyed
    // before the pipes close.
    Ref<QuarnEmacsPlugin> plugin = QuarnEmacsPlugin::create(emacs.bridgeInput(), emacs.bridgeOutput());
};

TEST_F(QuarnEmacsPluginTest, ALineStoresTheEditorStateAndRunsItsCommand)
{
    // Fields are a command letter, a file, a line and the selected text, split at spaces. This
    // line first updates the symbol selection, then runs its command.
    emacs.write("g main.c 12 MyClass\n");
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(plugin->currentFile(), "main.c");
    EXPECT_EQ(plugin->selectedString(), "MyClass");
    EXPECT_EQ(ide.calls[0].params, PotArray::of({"UpdateSymbolSelection"}));
    EXPECT_EQ(ide.calls[1].params, PotArray::of({"EditSymbolEE"}));
}

TEST_F(QuarnEmacsPluginTest, ALineCutByAReadIsJoined)
{
    emacs.write("g a.c 1 Sy");
    // Turns the loop for 100 ms with a condition that never holds; a line without its line feed
    // must start no call.
    runUntil([] { return false; }, 100);
    EXPECT_TRUE(ide.calls.empty());
    emacs.write("m\n");
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(plugin->selectedString(), "Sym");
}

TEST_F(QuarnEmacsPluginTest, TheSeparatorChangesInputAndOutput)
{
    // A line starting with '|' sets the separator to its next character. With ';' the following
    // line keeps the space inside "operator +".
    emacs.write("|;\nZ;a.c;3;operator +\n");
    ASSERT_TRUE(runUntil([&] { return plugin->selectedString() == "operator +"; }));
    EXPECT_EQ(plugin->separator(), ';');
    EXPECT_EQ(plugin->currentFile(), "a.c");
    emacs.write("|\n");
    // The bare "|" line clears the current file, as this wait shows, but leaves the separator as
    // it was.
    ASSERT_TRUE(runUntil([&] { return plugin->currentFile().empty(); }));
    EXPECT_EQ(plugin->separator(), ';') << "an empty field changes nothing";

    plugin->editorHandler()->post("LoadFile", Pot("b.h"));
    ASSERT_TRUE(runUntil([&] { return emacs.read().size() >= 4; }));
    // An IDE request answered after the change uses ';' too: letter 'o', path, position, writable
    // flag.
    EXPECT_EQ(emacs.read().back(), "ob.h;0;0");
}

TEST_F(QuarnEmacsPluginTest, ALineArrivingDuringACallWaitsForIt)
{
    bool written = false;
    // Runs while each @CallD is served; the written flag makes it act only on the first one.
    ide.during("@CallD", [&] {
        if (written)
            return;
        written = true;
        emacs.write("x b.c 2 Second\n");
        // Served while the bridge waits: the new line must not start a
        // second call on the connection, nor change the state yet.
        runUntil([] { return false; }, 100);
    });
    // Line "r" asks for RetrieveCurFileEE; the "x" line written during that call must wait until
    // the call returns.
    emacs.write("r a.c 1 First\n");
    ASSERT_TRUE(waitForCalls(3));
    // The second line's calls come only after the first @CallD ended, and none is left queued.
    EXPECT_EQ(ide.callNames(), (Lines{"TANSVC @CallD", "TANSVC CallD", "TANSVC @CallD"}));
    EXPECT_EQ(ide.calls[0].params, PotArray::of({"RetrieveCurFileEE"}));
    EXPECT_EQ(ide.calls[2].params, PotArray::of({"RefersToEE"}));
    EXPECT_EQ(plugin->selectedString(), "Second");
    EXPECT_EQ(plugin->queuedLineCount(), 0u);
}

TEST_F(QuarnEmacsPluginTest, EndOfInputQuitsAfterTheLastLine)
{
    // A last line without a line feed, followed by end of file, is still run before the bridge
    // quits.
    emacs.write("g a.c 1 Last");
    emacs.closeInput();
    bool stopped = false;
    for (int i = 0; i < 200 && !stopped; ++i)
        stopped = !System().dispatch(EventSets::All, 20);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(plugin->isConnected());
    Lines expected{"TANSVC CallD", "TANSVC @CallD"};
    // On quitting, the bridge removes eight actions, then unregisters.
    expected.insert(expected.end(), 8, "TANSVC RemoveAction");
    expected.push_back("TANSVC UnregisterComponent");
    EXPECT_EQ(ide.callNames(), expected);
    EXPECT_EQ(plugin->selectedString(), "Last");
    // Letter 'A' marks a plain message.
    EXPECT_EQ(emacs.read().back(), "ADisconnected from Quarn");
}

TEST_F(QuarnEmacsPluginTest, LinesAfterQuitAreNotRun)
{
    // "q" quits; the line after it in the same read must not be run, so no @CallD is made and
    // nothing is selected.
    emacs.write("q\ng a.c 1 After\n");
    bool stopped = false;
    for (int i = 0; i < 200 && !stopped; ++i)
        stopped = !System().dispatch(EventSets::All, 20);
    EXPECT_TRUE(stopped);
    for (const testsupport::RecordedCall& call : ide.calls)
        EXPECT_NE(call.method, "@CallD");
    EXPECT_EQ(plugin->selectedString(), "");
}

// The fake IDE of a burst of commands: "EditSymbolEE" shows a place while
// its call runs (the IDE's "ShowFileAt", queued as an editor action) and
// "RetrieveCurFileEE" is refused. Each command's lines must come before the
// next command's.
class QuarnEmacsPluginAnswersTest : public QuarnEmacsPluginTest {
protected:
    // The fake IDE answers every @CallD. It refuses RetrieveCurFileEE with an error text, and for
    // EditSymbolEE it posts a ShowFileAt place while the call is still running.
    void SetUp() override
    {
        QuarnEmacsPluginTest::SetUp();
        ide.during("@CallD", [this] {
            // The action is the first parameter of the call just recorded.
            const PotString action = ide.calls.back().params.at(std::size_t{0}).asString();
            if (action == "RetrieveCurFileEE") {
                ide.answer("@CallD", testsupport::resultOf({false, "Not a file of the project"}));
                return;
            }
            ide.answer("@CallD", testsupport::resultOf({true}));
            if (action == "EditSymbolEE")
                plugin->editorHandler()->post("ShowFileAt", placeOf(plugin->selectedString().str()));
        });
    }

    // Where the IDE finds a name: the file named after it, at line 7.
    static Pot placeOf(const std::string& name)
    {
        PotDict attributes;
        attributes.set("FullName", Pot("/src/" + name + ".h"));
        attributes.set("Writable", true);
        PotDict args;
        args.set("PIP", Pot("pip:" + name));
        args.set("Line", 7);
        args.set("Attributes", attributes);
        return args;
    }

    // The lines written since connecting (the first two are "|\t|" and the
    // connection's messages).
    Lines answersAfter(std::size_t count)
    {
        // The count is clamped to the list size, so asking beyond the lines read yields an empty
        // list instead of an iterator past the end.
        const Lines& all = emacs.read();
        return Lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())), all.end());
    }
};

TEST_F(QuarnEmacsPluginAnswersTest, EachCommandsOutputComesBeforeTheNextCommand)
{
    // Lines already written during setup are skipped in every comparison below.
    const std::size_t before = emacs.read().size();
    emacs.write("g a.c 1 Alpha\nr a.c\ng a.c 2 Beta\n");
    ASSERT_TRUE(runUntil([&] { return answersAfter(before).size() >= 3; }));
    // The ShowFileAt posted during Alpha's call comes out before the next command's refusal;
    // letter 'a' marks the refusal.
    EXPECT_EQ(answersAfter(before), (Lines{"O/src/Alpha.h 7 1", "aNot a file of the project", "O/src/Beta.h 7 1"}));
}

TEST_F(QuarnEmacsPluginAnswersTest, LineMarksBracketEachCommandsOutput)
{
    // With line marks, each input line's answers sit between "[n" and "]n", n counting input lines
    // from 1.
    plugin->setLineMarks(true);
    const std::size_t before = emacs.read().size();
    emacs.write("|\t|\ng\ta.c\t1:4\tAlpha\nr\ta.c\nu\ta.c\nZ\ng\ta.c\t2\tBeta\n");
    ASSERT_TRUE(runUntil([&] {
        const Lines lines = answersAfter(before);
        return !lines.empty() && lines.back() == "]6";
    }));
    EXPECT_EQ(answersAfter(before), (Lines{
                                        "[1",
                                        "]1", // the separator
                                        "[2",
                                        "O/src/Alpha.h\t7\t1",
                                        "]2", // a place
                                        "[3",
                                        "aNot a file of the project",
                                        "]3", // a refusal
                                        "[4",
                                        "AQuarn was told that the file changed",
                                        "]4", // a queued request
                                        "[5",
                                        "]5", // not a command
                                        "[6",
                                        "O/src/Beta.h\t7\t1",
                                        "]6",
                                    }));

    // The IDE's own wish, between commands, is outside every bracket.
    plugin->editorHandler()->post("ShowFileAt", placeOf("Gamma"));
    // A place the IDE posts between commands comes out unbracketed.
    ASSERT_TRUE(runUntil([&] { return answersAfter(before).back() == "O/src/Gamma.h\t7\t1"; }));

    // The bridge's own word on the session is told apart from the IDE's texts.
    emacs.write("q\n");
    // Dispatches until the loop stops or 200 steps pass.
    for (int i = 0; i < 200 && System().dispatch(EventSets::All, 20);)
        ++i;
    const Lines lines = answersAfter(before);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{"[7", "SDisconnected from Quarn", "]7"}));
}

TEST_F(QuarnEmacsPluginAnswersTest, TheLastLinesPlaceIsKeptForTheIde)
{
    emacs.write("g a.c 12:5 Alpha\n");
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(plugin->editorPlace().line, 12u);
    EXPECT_EQ(plugin->editorPlace().column, 5u);
    emacs.write("g a.c 12 Beta\n");
    ASSERT_TRUE(waitForCalls(4));
    // "12" without a column leaves no known place, not the one from the line before.
    EXPECT_FALSE(plugin->editorPlace().known()) << "a line without a place leaves none from before";
}

} // namespace
} // namespace quarn
