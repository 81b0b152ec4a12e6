// Files the IDE never showed (ones Emacs opened itself): the editor asks the
// IDE for their identifiers with "PR" "GetFileIdentifier", keeps the
// answers, stops asking an IDE that does not offer the call, and never asks
// while the connection is in the middle of an exchange.

#include "editor/EditorRequestHandler.h"

#include "FakeIde.h"
#include "RecordingEditor.h"
#include "editor/EditorCommand.h"
#include "editor/ExternalEditorDispatcher.h"
#include "editor/QuarnRequestHandler.h"
#include "iac/IACProxy.h"
#include "support/ScratchDir.h"
#include "sys/System.h"
#include "sys/loop/SysEventSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quarn {
namespace {

using testsupport::FakeIde;
using testsupport::RecordingEditor;
using testsupport::resultOf;
using testsupport::ScratchDir;
using testsupport::text;
using Lines = std::vector<std::string>;

// How many calls of `method` the IDE received.
std::size_t callsOf(const FakeIde& ide, const std::string& method)
{
    std::size_t count = 0;
    for (const auto& call : ide.calls)
        count += call.method == method;
    return count;
}

// Two source files on disk, as Emacs would have opened them.
class SourceFiles {
public:
    SourceFiles()
    {
        std::ofstream(a()) << "int a;\n";
        std::ofstream(b()) << "int b;\n";
    }
    std::string a() const { return m_dir.path() + "/a.cc"; }
    std::string b() const { return m_dir.path() + "/b.cc"; }
    const std::string& dir() const { return m_dir.path(); }

private:
    ScratchDir m_dir{"quarn-identifier-test"};
};

class FileIdentifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(files.dir().empty());
        ASSERT_TRUE(ide.connect(fake.address(), 5));
        editor.setProxy(ide.proxy());
    }
    void TearDown() override { testsupport::drainLoop(); }

    SourceFiles files;
    FakeIde fake;
    QuarnRequestHandler ide;
    RecordingEditor editor;
};

TEST_F(FileIdentifierTest, TheIdesAnswersAndWhatIsKeptOfThem)
{
    const std::string longIdentifier(EditorRequestHandler::MaxIdentifierBytes, 'p');
    const std::string tooLongIdentifier(EditorRequestHandler::MaxIdentifierBytes + 1, 'p');
    struct Row {
        const char* label;
        Pot answer;
        const char* key;
        // Whether the IDE is asked again, about another file.
        bool asksAgain;
    };
    const Row rows[] = {
        {"an identifier", resultOf({true, "pip:a.cc"}), "pip:a.cc", true},
        {"not one of its files", resultOf({false, "a.cc is not a source file of the project"}), "", true},
        {"a fault: the IDE does not know the call", IACExecError("Unknown method: GetFileIdentifier"), "", false},
        {"a true status without an identifier", resultOf({true}), "", false},
        {"an empty identifier", resultOf({true, ""}), "", false},
        {"an identifier that is not text", resultOf({true, 7}), "", false},
        {"a false status without a reason", resultOf({false}), "", false},
        {"an identifier as long as a path may be", resultOf({true, text(longIdentifier)}), longIdentifier.c_str(),
         true},
        {"an identifier longer than a path may be", resultOf({true, text(tooLongIdentifier)}), "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RecordingEditor fresh;
        fresh.setProxy(ide.proxy());
        fake.calls.clear();
        fake.answer("GetFileIdentifier", row.answer);

        const auto first = fresh.identifierFor(files.a());
        EXPECT_TRUE(first.settled);
        EXPECT_EQ(first.key, row.key);
        ASSERT_EQ(fake.callNames(), (Lines{"PR GetFileIdentifier"}));
        EXPECT_EQ(fake.calls[0].params, PotArray::of({text(files.a())}));

        // The answer is kept, "none" included: the same file is not asked
        // about twice, by whatever name.
        EXPECT_EQ(fresh.identifierFor(files.dir() + "/./a.cc").key, row.key);
        EXPECT_EQ(fake.calls.size(), 1u);

        EXPECT_EQ(fresh.asksForIdentifiers(), row.asksAgain);
        (void)fresh.identifierFor(files.b());
        EXPECT_EQ(fake.calls.size(), row.asksAgain ? 2u : 1u);
        // Not one of the IDE's recorded files either way.
        EXPECT_EQ(fresh.lookupFile(files.a()), "");
    }
}

TEST_F(FileIdentifierTest, OnlyExistingFilesWithoutARecordAreAskedAbout)
{
    std::filesystem::create_directory(files.dir() + "/sub");
    PotDict shown;
    PotDict attributes;
    attributes.set("FullName", text(files.b()));
    attributes.set("Writable", true);
    shown.set("PIP", "pip:shown");
    shown.set("Line", 1);
    shown.set("Attributes", attributes);
    editor.post("ShowFileAt", shown);
    System().addWorkHandler(&editor);
    ASSERT_TRUE(testsupport::runUntil([&] { return editor.fileCount() == 1; }));
    System().removeWorkHandler(&editor);
    fake.calls.clear();

    struct Row {
        std::string name;
        const char* key;
    };
    const Row rows[] = {
        {files.dir() + "/missing.cc", ""}, // a buffer never saved
        {files.dir() + "/sub", ""},
        {"", ""},
        {files.b(), "pip:shown"}, // the IDE showed it
    };
    for (const Row& row : rows) {
        const auto found = editor.identifierFor(row.name);
        EXPECT_TRUE(found.settled) << row.name;
        EXPECT_EQ(found.key, row.key) << row.name;
    }
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(FileIdentifierTest, ABusyConnectionIsNotAskedAndTheFileStaysUnsettled)
{
    EditorRequestHandler::FileIdentifier during;
    fake.answer("GetFileIdentifier", resultOf({true, "pip:a.cc"}));
    fake.during("@CallD", [&] { during = editor.identifierFor(files.a()); });
    ide.run(*EditorCommand::find('P'));
    EXPECT_FALSE(during.settled);
    EXPECT_EQ(during.key, "");
    EXPECT_EQ(fake.callNames(), (Lines{"TANSVC @CallD"}));

    // Once the exchange is over, it is asked.
    const auto after = editor.identifierFor(files.a());
    EXPECT_TRUE(after.settled);
    EXPECT_EQ(after.key, "pip:a.cc");
}

TEST_F(FileIdentifierTest, AnAnswerNotInTimeMeansTheIdeIsNotAskedAgain)
{
    // The IDE holds the call beyond the limit (a deadline set for the
    // connection shortens it, as any other call's).
    fake.during("GetFileIdentifier", [] { testsupport::runUntil([] { return false; }, 400); });
    ide.proxy()->setCallDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    const auto found = editor.identifierFor(files.a());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(found.key, "");
    EXPECT_FALSE(editor.asksForIdentifiers());
    ASSERT_TRUE(ide.proxy()->callDeadline().has_value()) << "the connection's own deadline is put back";
    ide.proxy()->setCallDeadline(std::nullopt);

    // Later calls still work (over a new connection).
    fake.calls.clear();
    EXPECT_TRUE(ide.callD("RetrieveAllEE", true));
    EXPECT_EQ(fake.callNames(), (Lines{"TANSVC @CallD"}));
}

TEST_F(FileIdentifierTest, TheAnswersKeptAreBoundedAndTheLeastRecentlyUsedGoesFirst)
{
    fake.answer("GetFileIdentifier", resultOf({true, "pip:some"}));
    const std::size_t count = EditorRequestHandler::MaxKeptIdentifiers + 1;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(files.dir() + "/f" + std::to_string(i) + ".cc");
        std::ofstream(names.back()) << "int f;\n";
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        ASSERT_EQ(editor.identifierFor(names[i]).key, "pip:some");
        // The first file stays in use all along.
        ASSERT_EQ(editor.identifierFor(names[0]).key, "pip:some");
    }
    EXPECT_EQ(editor.keptIdentifierCount(), EditorRequestHandler::MaxKeptIdentifiers);
    EXPECT_EQ(fake.calls.size(), count - 1);

    (void)editor.identifierFor(names.back());
    EXPECT_EQ(editor.keptIdentifierCount(), EditorRequestHandler::MaxKeptIdentifiers);
    EXPECT_EQ(fake.calls.size(), count);
    (void)editor.identifierFor(names[0]);
    EXPECT_EQ(fake.calls.size(), count) << "the file used last is kept";
    (void)editor.identifierFor(names[1]);
    EXPECT_EQ(fake.calls.size(), count + 1) << "the file used least recently was forgotten";
}

// --- Through the editor service --------------------------------------------

class TestEditorService : public ExternalEditorDispatcher {
public:
    static Ref<TestEditorService> create() { return adoptRef(new TestEditorService); }

    std::unique_ptr<EditorRequestHandler> createEditorRequestHandler() override
    {
        return std::make_unique<RecordingEditor>();
    }

private:
    TestEditorService() = default;
};

Pot editorFileCall()
{
    PotDict call;
    call.set("MethodName", "CallAction");
    call.set("Params", PotArray::of({"GetEditorFile", "|Quarn", "", PotArray::of({""})}));
    return call;
}

Pot editorFileAnswer(const char* key)
{
    return PotArray::of({true, PotArray::of({PotArray::of({PotArray::of({key})})})});
}

class EditorFileServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(files.dir().empty());
        service->connect(ide.address(), 0);
        ASSERT_TRUE(service->isConnected());
        ASSERT_TRUE(testsupport::runUntil([&] { return service->ideHandler()->pendingCount() == 0; }));
        ide.calls.clear();
    }
    void TearDown() override
    {
        service = nullptr;
        testsupport::drainLoop();
    }

    Pot serveEditorFile()
    {
        IACResult result;
        service->dispatch(result, editorFileCall());
        return result.returnValues();
    }
    // "u": the update goes out from a work turn.
    void save()
    {
        service->updateFile();
        ASSERT_TRUE(testsupport::runUntil([&] { return service->ideHandler()->pendingCount() == 0; }));
    }
    Pot lastParamsOf(const std::string& method) const
    {
        for (auto call = ide.calls.rbegin(); call != ide.calls.rend(); ++call) {
            if (call->method == method)
                return call->params;
        }
        return Pot();
    }

    SourceFiles files;
    FakeIde ide;
    Ref<TestEditorService> service = TestEditorService::create();
};

TEST_F(EditorFileServiceTest, GetEditorFileAnswersForAFileEmacsOpened)
{
    ide.answer("GetFileIdentifier", resultOf({true, "pip:a.cc"}));
    service->setCurrentFile(files.a());
    EXPECT_EQ(serveEditorFile(), editorFileAnswer("pip:a.cc"));
    EXPECT_EQ(serveEditorFile(), editorFileAnswer("pip:a.cc"));
    EXPECT_EQ(ide.callNames(), (Lines{"PR GetFileIdentifier"}));
}

TEST_F(EditorFileServiceTest, TheIdeAsksDuringARequestAndGetsWhatWasLearntBeforeIt)
{
    // The IDE reads the editor's file while our "CallD" waits: the
    // connection is taken then, so the identifier is learnt first.
    struct Row {
        const char* label;
        Pot answer;
        Pot editorFile;
    };
    const Row rows[] = {
        {"the IDE knows the file", resultOf({true, "pip:a.cc"}), editorFileAnswer("pip:a.cc")},
        {"the IDE says it is not its file", resultOf({false, "not a source file"}), PotArray::of({false})},
        {"the IDE lacks the call", IACExecError("Unknown method: GetFileIdentifier"), PotArray::of({false})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FakeIde fresh;
        Ref<TestEditorService> editorService = TestEditorService::create();
        editorService->connect(fresh.address(), 0);
        ASSERT_TRUE(editorService->isConnected());
        ASSERT_TRUE(testsupport::runUntil([&] { return editorService->ideHandler()->pendingCount() == 0; }));
        fresh.calls.clear();
        fresh.answer("GetFileIdentifier", row.answer);
        Pot seenByIde;
        fresh.during("CallD", [&] {
            IACResult result;
            editorService->dispatch(result, editorFileCall());
            seenByIde = result.returnValues();
        });
        editorService->setCurrentFile(files.a());
        editorService->ideHandler()->run(*EditorCommand::find('e'));
        EXPECT_EQ(seenByIde, row.editorFile);
        EXPECT_EQ(fresh.callNames(), (Lines{"PR GetFileIdentifier", "TANSVC CallD", "TANSVC @CallD"}));

        // The answer is kept: the next request asks nothing more.
        fresh.calls.clear();
        editorService->ideHandler()->run(*EditorCommand::find('e'));
        EXPECT_EQ(fresh.callNames(), (Lines{"TANSVC CallD", "TANSVC @CallD"}));
        EXPECT_EQ(seenByIde, row.editorFile);
        editorService = nullptr;
        testsupport::drainLoop();
    }
}

TEST_F(EditorFileServiceTest, ASaveTellsTheIdeUnderTheIdentifierItGave)
{
    ide.answer("GetFileIdentifier", resultOf({true, "pip:a.cc"}));
    service->setCurrentFile(files.a());
    save();
    EXPECT_EQ(ide.callNames(), (Lines{"PR GetFileIdentifier", "PR UpdateFiles"}));
    EXPECT_EQ(lastParamsOf("UpdateFiles"), PotArray::of({PotArray::of({"pip:a.cc"})}));
    save();
    EXPECT_EQ(callsOf(ide, "GetFileIdentifier"), 1u);
    EXPECT_EQ(lastParamsOf("UpdateFiles"), PotArray::of({PotArray::of({"pip:a.cc"})}));
}

TEST_F(EditorFileServiceTest, AFileTheIdeDidNotKnowIsAskedAboutAgainWhenSaved)
{
    // A new file, not one of the IDE's until it was saved.
    ide.answer("GetFileIdentifier", resultOf({false, "not a source file of the project"}));
    service->setCurrentFile(files.a());
    EXPECT_EQ(serveEditorFile(), PotArray::of({false}));
    EXPECT_EQ(serveEditorFile(), PotArray::of({false}));
    EXPECT_EQ(callsOf(ide, "GetFileIdentifier"), 1u);
    save();
    EXPECT_EQ(lastParamsOf("UpdateFiles"), PotArray::of({PotArray::of({""})}));

    ide.answer("GetFileIdentifier", resultOf({true, "pip:a.cc"}));
    save();
    EXPECT_EQ(callsOf(ide, "GetFileIdentifier"), 3u);
    EXPECT_EQ(lastParamsOf("UpdateFiles"), PotArray::of({PotArray::of({"pip:a.cc"})}));
    EXPECT_EQ(serveEditorFile(), editorFileAnswer("pip:a.cc"));
    EXPECT_EQ(callsOf(ide, "GetFileIdentifier"), 3u);
}

TEST_F(EditorFileServiceTest, AnIdeWithoutTheCallGetsTheEmptyIdentifierAndIsNotAskedAgain)
{
    ide.answer("GetFileIdentifier", IACExecError("Unknown method: GetFileIdentifier"));
    service->setCurrentFile(files.a());
    save();
    service->setCurrentFile(files.b());
    save();
    EXPECT_EQ(serveEditorFile(), PotArray::of({false}));
    EXPECT_EQ(ide.callNames(), (Lines{"PR GetFileIdentifier", "PR UpdateFiles", "PR UpdateFiles"}));
    EXPECT_EQ(lastParamsOf("UpdateFiles"), PotArray::of({PotArray::of({""})}));
}

// Whether the loop was asked to stop since its last stop was reported: a
// pass then ends at once with false. (System::isStopped() stays set for the
// rest of the process, so it also tells of a stop in an earlier test.)
bool stopRequested()
{
    return !System().dispatch(EventSets::All, 0);
}

// The extension call is ours, not the IDE's: an IDE that drops the
// connection on it has not ended the session.
TEST_F(EditorFileServiceTest, AnIdeThatDropsTheConnectionOnTheCallIsNotAskedAgainAndTheSessionGoesOn)
{
    ASSERT_FALSE(stopRequested());
    ide.during("GetFileIdentifier", [&] { ide.dropConnections(); });
    service->setCurrentFile(files.a());
    EXPECT_EQ(serveEditorFile(), PotArray::of({false}));
    EXPECT_FALSE(service->editorHandler()->asksForIdentifiers());
    EXPECT_FALSE(stopRequested()) << "the session was ended";
    EXPECT_TRUE(service->isConnected());

    // The next call goes over a new connection.
    ide.calls.clear();
    service->setCurrentFile(files.b());
    save();
    EXPECT_EQ(ide.callNames(), (Lines{"PR UpdateFiles"}));
    EXPECT_EQ(lastParamsOf("UpdateFiles"), PotArray::of({PotArray::of({""})}));
    EXPECT_FALSE(stopRequested());
}

TEST_F(EditorFileServiceTest, ASaveDuringAnExchangeLearnsTheIdentifierWhenItIsSent)
{
    ide.answer("GetFileIdentifier", resultOf({true, "pip:b.cc"}));
    // Emacs's "u" is taken while our own call waits (the current file was
    // not known before the request, so nothing was learnt for it).
    ide.during("@CallD", [&] {
        service->setCurrentFile(files.b());
        service->updateFile();
    });
    service->ideHandler()->run(*EditorCommand::find('P'));
    EXPECT_EQ(ide.callNames(), (Lines{"TANSVC @CallD"}));
    EXPECT_EQ(service->ideHandler()->pendingCount(), 1u);
    ASSERT_TRUE(testsupport::runUntil([&] { return service->ideHandler()->pendingCount() == 0; }));
    EXPECT_EQ(ide.callNames(), (Lines{"TANSVC @CallD", "PR GetFileIdentifier", "PR UpdateFiles"}));
    EXPECT_EQ(lastParamsOf("UpdateFiles"), PotArray::of({PotArray::of({"pip:b.cc"})}));
}

} // namespace
} // namespace quarn
