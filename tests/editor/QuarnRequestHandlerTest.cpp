/*
 * Tests how QuarnRequestHandler turns editor commands and queued requests into IAC calls on a fake
 * IDE, and how it reports the outcomes to an attached editor. The fixture connects the handler to
 * the FakeIde's address and registers it with System() as a work handler, so posted requests go
 * out only when the event loop gives it a work turn. Tests drive commands with run and check
 * ide.calls, which records each call in order with its service, method and params. They read
 * RecordingEditor.seen for what the user would be shown. Queue tests use post, pendingCount,
 * TakePending and runUntil to show that sending waits for a work turn, for a live session and for
 * any exchange already in progress.
 */
#include "editor/QuarnRequestHandler.h"
#include "editor/EditorCommand.h"

#include "FakeIde.h"
#include "RecordingEditor.h"
#include "iac/IACProxy.h"
#include "net/http/HTTPConnection.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using testsupport::FakeIde;
using testsupport::RecordingEditor;
using testsupport::resultOf;
using testsupport::text;

class QuarnRequestHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second argument bounds the wait for the connection. An ASSERT here stops the test at
        // once when the fake IDE cannot be reached, since every fixture test depends on the
        // connection.
        ASSERT_TRUE(handler.connect(ide.address(), 5));
        // Registering gives the handler work turns. Without it, posted requests would never be
        // sent and each runUntil on pendingCount would run out of time.
        System().addWorkHandler(&handler);
    }
    void TearDown() override
    {
        System().removeWorkHandler(&handler);
        // The handler is unregistered before the loop is drained, so no further turn reaches it
        // while the fixture members are being destroyed.
        testsupport::drainLoop();
    }

    // The IDE is declared before the handler, so it is built first and destroyed last; SetUp's
    // connect needs its address while the handler lives.
    FakeIde ide;
    QuarnRequestHandler handler;
};

// A freshly connected handler with nothing queued reports ready as well as connected.
TEST_F(QuarnRequestHandlerTest, ConnectsToAnAddressAndIsReadyWhenIdle)
{
    EXPECT_TRUE(handler.isConnected());
    EXPECT_TRUE(handler.isReady());
}

// This is a plain test, not the fixture, so the handler has never been connected.
TEST(QuarnRequestHandlerConnectTest, NothingListeningMeansNotConnected)
{
    QuarnRequestHandler handler;
    EXPECT_FALSE(handler.isConnected());
    // Port 1 on loopback: refused at once, so the time limit ends the wait.
    EXPECT_FALSE(handler.connect("127.0.0.1:1", 1));
    EXPECT_FALSE(handler.isConnected());
}

TEST_F(QuarnRequestHandlerTest, EachRequestMakesItsCalls)
{
    // key is the EditorCommand character, and action is the single parameter of the @CallD call.
    // selectionFirst says whether a CallD with "UpdateSymbolSelection" must come before that call.
    struct Row {
        const char* label;
        char key;
        const char* action;
        bool selectionFirst;
    };
    const Row rows[] = {
        {"editPartnerSymbol", 'e', "EditPartnerSymbolEE", true},
        {"editBaseClass", 's', "EditBaseClassEE", true},
        {"editOverridden", 'm', "EditOverriddenEE", true},
        {"editSymbol", 'g', "EditSymbolEE", true},
        {"retrieveCurFile", 'r', "RetrieveCurFileEE", false},
        {"retrieveMarkedProjs", 'R', "RetrieveMarkedProjsEE", false},
        {"retrieveAll", 'P', "RetrieveAllEE", false},
        {"retrieveCurProject", 'p', "RetrieveCurProjectEE", false},
        {"browseClass", 'w', "BrowseClassEE", true},
        {"showClassHierarchy", 't', "ShowClassHierarchyEE", true},
        {"showClassRelatives", 'T', "ShowClassRelativesEE", true},
        {"refersTo", 'x', "RefersToEE", true},
        {"referedBy", 'X', "ReferedByEE", true},
        {"refersToComponent", 'c', "RefersToComponentEE", true},
        {"referedByComponent", 'C', "ReferedByComponentEE", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Clearing per row lets the indices below start at zero for each command.
        ide.calls.clear();
        handler.run(*EditorCommand::find(row.key));
        // first is the index of the action call. For 'g' (selectionFirst true) two calls are
        // expected, with the action at index 1; for 'r' only one call is expected, at index 0.
        std::size_t first = row.selectionFirst ? 1 : 0;
        ASSERT_EQ(ide.calls.size(), first + 1);
        if (row.selectionFirst) {
            EXPECT_EQ(ide.calls[0].method, "CallD");
            EXPECT_EQ(ide.calls[0].params, PotArray::of({"UpdateSymbolSelection"}));
        }
        EXPECT_EQ(ide.calls[first].service, "TANSVC");
        EXPECT_EQ(ide.calls[first].method, "@CallD");
        EXPECT_EQ(ide.calls[first].params, PotArray::of({row.action}));
    }
    // No other character is a command of the IDE's.
    EXPECT_EQ(EditorCommand::all().size(), std::size(rows));
    // These characters are not commands, so find returns null for them. 'u' is among them because
    // the editor's update travels through post, not through an EditorCommand.
    for (char key : {'f', 'u', 'q', '|', 'Z', 'G'})
        EXPECT_EQ(EditorCommand::find(key), nullptr) << key;
}

TEST_F(QuarnRequestHandlerTest, TheActionCallFollowsAFailedSelectionCall)
{
    // The canned error makes the selection call fail; the action call must still follow, so the
    // selection step does not gate the action.
    ide.answer("CallD", IACExecError("no selection"));
    handler.run(*EditorCommand::find('g'));
    EXPECT_EQ(ide.callNames(), (std::vector<std::string>{"TANSVC CallD", "TANSVC @CallD"}));
}

TEST_F(QuarnRequestHandlerTest, CallDReportsTheStatus)
{
    // The boolean selects the method: answers set for "@CallD" affect only the calls made with
    // true. With the default answer the result is true; a result whose first element is false, or
    // an error record, gives false.
    EXPECT_TRUE(handler.callD("A", false));
    ide.answer("@CallD", resultOf({false}));
    EXPECT_FALSE(handler.callD("A", true));
    ide.answer("@CallD", IACExecError("broken"));
    EXPECT_FALSE(handler.callD("A", true));
}

TEST_F(QuarnRequestHandlerTest, TheEditorHearsHowItsRequestsWent)
{
    struct Row {
        const char* label;
        // The IDE method that receives the canned answer for this row.
        char key; // null: "UpdateFile" queued, as the editor's "u" does
        const char* method;
        // The answer is either an IACResult array (status, then an optional reason) or an
        // IACExecError.
        Pot answer;
        // seen is the exact list the editor must record for this row. An empty list means nothing
        // is shown.
        std::vector<std::string> seen;
    };
    // When the IDE gives no text reason, each command falls back to its own wording. A failed call
    // appends the call and its error, so 'X' with "no such action" becomes "Quarn could not list
    // what refers to the symbol: @CallD() : no such action". Successful browsing shows nothing,
    // while successful retrievals and file updates show a status.
    const Row rows[] = {
        {"a miss with the IDE's reason",
         'g',
         "@CallD",
         resultOf({false, "No definition of Foo found"}),
         {"error No definition of Foo found"}},
        {"a miss without a reason", 's', "@CallD", resultOf({false}), {"error Quarn could not find the base class"}},
        {"a failed call",
         'X',
         "@CallD",
         IACExecError("no such action"),
         {"error Quarn could not list what refers to the symbol: @CallD() : no such action"}},
        {"a reason that is not text",
         't',
         "@CallD",
         resultOf({false, 3}),
         {"error Quarn could not show the class hierarchy"}},
        {"a reason over two lines",
         'g',
         "@CallD",
         resultOf({false, "No definition\nof Foo\r\nfound"}),
         {"error No definition\nof Foo\r\nfound"}}, // the editor keeps it to one line
        {"a browsing request that worked shows its answer only", 'g', "@CallD", resultOf({true, "Found it"}), {}},
        {"a retrieval confirmed with a message",
         'P',
         "@CallD",
         resultOf({true, "Re-read 12 files"}),
         {"status Re-read 12 files"}},
        {"a retrieval confirmed without one", 'r', "@CallD", resultOf({true}), {"status Retrieved the current file"}},
        {"the marked projects", 'R', "@CallD", resultOf({true}), {"status Retrieved the marked projects"}},
        {"a retrieval refused", 'p', "@CallD", resultOf({false, "No project is open"}), {"error No project is open"}},
        {"a file update confirmed", 0, "UpdateFiles", resultOf({true, "Re-read 1 file"}), {"status Re-read 1 file"}},
        {"a file update without a message",
         0,
         "UpdateFiles",
         resultOf({true}),
         {"status Quarn was told that the file changed"}},
        {"a file update refused", 0, "UpdateFiles", resultOf({false}), {"error Quarn could not update the file"}},
    };
    RecordingEditor editor;
    handler.setEditor(&editor);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        editor.seen.clear();
        // The answer is set again on every row, so no row depends on the one before it.
        ide.answer(row.method, row.answer);
        if (row.key != 0) {
            handler.run(*EditorCommand::find(row.key));
        } else {
            // post only queues the request, so the loop must run until the queue is empty before
            // the editor is checked.
            handler.post("UpdateFile", text("pip:a.c"));
            ASSERT_TRUE(testsupport::runUntil([&] { return handler.pendingCount() == 0; }));
        }
        EXPECT_EQ(editor.seen, row.seen);
    }
    // The selection call is not the editor's request: its failure says nothing.
    editor.seen.clear();
    // The selection call fails with a reason while the action succeeds; the reason must not reach
    // the editor.
    ide.answer("CallD", resultOf({false, "no selection"}));
    ide.answer("@CallD", resultOf({true}));
    handler.run(*EditorCommand::find('g'));
    EXPECT_TRUE(editor.seen.empty());
}

TEST_F(QuarnRequestHandlerTest, NothingIsShownWithoutAnEditorOrAfterTheSessionEnded)
{
    ide.answer("@CallD", resultOf({false, "No definition of Foo found"}));
    // The handler is not attached to any editor yet, so the failure is simply not shown.
    handler.run(*EditorCommand::find('g')); // no editor: nowhere to show it, and no harm
    RecordingEditor editor;
    bool live = false;
    // The second argument tells the handler whether the session is live; while it returns false,
    // both errors and statuses are held back.
    handler.setEditor(&editor, [&] { return live; });
    handler.run(*EditorCommand::find('g'));
    handler.run(*EditorCommand::find('P'));
    EXPECT_TRUE(editor.seen.empty()) << "a session that ended is reported by its end";
    live = true;
    handler.run(*EditorCommand::find('g'));
    EXPECT_EQ(editor.seen, (std::vector<std::string>{"error No definition of Foo found"}));
}

TEST_F(QuarnRequestHandlerTest, RegistrationCallsCarryTheirParameters)
{
    // A full action descriptor; AddAction and RemoveAction must pass it through unchanged as their
    // params.
    Pot descriptor = PotArray::of({"Name", "|Comp", "|ExternalEditor", "Get", "SimpleAction", "", "", false});
    // The results of the calls that follow are deliberately discarded; only the recorded calls
    // matter.
    EXPECT_TRUE(handler.registerComponent("ExternalEditor", "|ExternalEditor", "host:1").ok());
    (void)handler.addAction(descriptor);
    (void)handler.removeAction(descriptor);
    (void)handler.actionSetChanged("|ExternalEditor");
    (void)handler.unregisterComponent("|ExternalEditor");
    // File updates go to the "PR" service, not "TANSVC", and the path is wrapped twice: "pip:a.c"
    // goes out as [["pip:a.c"]].
    handler.updateFiles("pip:a.c");
    ASSERT_EQ(ide.callNames(),
              (std::vector<std::string>{"TANSVC RegisterComponent", "TANSVC AddAction", "TANSVC RemoveAction",
                                        "TANSVC ActionSetChanged", "TANSVC UnregisterComponent", "PR UpdateFiles"}));
    EXPECT_EQ(ide.calls[0].params, PotArray::of({"ExternalEditor", "|ExternalEditor", "host:1"}));
    EXPECT_EQ(ide.calls[1].params, descriptor);
    EXPECT_EQ(ide.calls[2].params, descriptor);
    EXPECT_EQ(ide.calls[3].params, PotArray::of({"|ExternalEditor"}));
    EXPECT_EQ(ide.calls[4].params, PotArray::of({"|ExternalEditor"}));
    EXPECT_EQ(ide.calls[5].params, PotArray::of({PotArray::of({"pip:a.c"})}));
}

// "UpdateFile" becomes PR UpdateFiles, and "ShowTool_ExternalEditor" becomes @CallD with its own
// name as the action. "Unknown" is dropped without a call. An empty path is still sent, and the
// order of posting is kept.
TEST_F(QuarnRequestHandlerTest, QueuedRequestsGoOutInOrderOnAWorkTurnAndOthersAreDropped)
{
    handler.post("UpdateFile", text("pip:one"));
    handler.post("Unknown", Pot(0));
    handler.post("ShowTool_ExternalEditor", Pot(0));
    handler.post("UpdateFile", text(""));
    EXPECT_TRUE(ide.calls.empty()) << "post sends nothing by itself";
    ASSERT_TRUE(testsupport::runUntil([&] { return handler.pendingCount() == 0; }));
    EXPECT_EQ(ide.callNames(), (std::vector<std::string>{"PR UpdateFiles", "TANSVC @CallD", "PR UpdateFiles"}));
    EXPECT_EQ(ide.calls[0].params, PotArray::of({PotArray::of({"pip:one"})}));
    EXPECT_EQ(ide.calls[1].params, PotArray::of({"ShowTool_ExternalEditor"}));
    EXPECT_EQ(ide.calls[2].params, PotArray::of({PotArray::of({""})}));
}

TEST_F(QuarnRequestHandlerTest, AFailedQueuedRequestIsDroppedAllTheSame)
{
    ide.answer("UpdateFiles", IACExecError("no such file"));
    handler.post("UpdateFile", text("pip:x"));
    ASSERT_TRUE(testsupport::runUntil([&] { return handler.pendingCount() == 0; }));
    // Extra loop turns after the queue empties show the failed update is not retried.
    testsupport::drainLoop();
    EXPECT_EQ(ide.calls.size(), 1u);
}

// Requests still queued when the session ends (the editor unregistered)
// never reach the IDE, which would hear from an editor that has left.
TEST_F(QuarnRequestHandlerTest, QueuedRequestsWaitWhileTheSessionIsNotLive)
{
    RecordingEditor editor;
    bool live = false;
    handler.setEditor(&editor, [&] { return live; });
    handler.post("ShowTool_ExternalEditor", Pot(0));
    // While the session is not live, TakePending refuses and the request stays queued, so draining
    // the loop sends nothing.
    EXPECT_FALSE(handler.TakePending());
    testsupport::drainLoop();
    EXPECT_TRUE(ide.calls.empty());
    live = true;
    // Once live is true, the next work turn sends the waiting request.
    ASSERT_TRUE(testsupport::runUntil([&] { return handler.pendingCount() == 0; }));
    EXPECT_EQ(ide.callNames(), (std::vector<std::string>{"TANSVC @CallD"}));
}

TEST_F(QuarnRequestHandlerTest, ARequestPostedDuringATurnWaitsForTheNextTurn)
{
    int turnsSeen = 0;
    // during runs this callback while the fake IDE handles "@CallD". The first time, it posts a
    // second request in the middle of the turn.
    ide.during("@CallD", [&] {
        ++turnsSeen;
        if (turnsSeen == 1)
            handler.post("ShowTool_ExternalEditor", Pot(0));
    });
    handler.post("ShowTool_ExternalEditor", Pot(0));
    // A SysWork event delivered by hand runs exactly one turn without the loop.
    SysEvent work;
    work.type = SysWork;
    handler.HandleEvent(work);
    // Only the request queued before the turn began went out; the one posted during it is still
    // pending.
    EXPECT_EQ(ide.calls.size(), 1u);
    EXPECT_EQ(handler.pendingCount(), 1u);
    ASSERT_TRUE(testsupport::runUntil([&] { return handler.pendingCount() == 0; }));
    EXPECT_EQ(ide.calls.size(), 2u);
}

TEST_F(QuarnRequestHandlerTest, NoTurnWhileAnExchangeIsInProgress)
{
    handler.post("ShowTool_ExternalEditor", Pot(0));
    // A call into the IDE that is itself waiting: the queued request must
    // not start a second exchange on the same connection.
    bool takenDuringCall = true;
    // TakePending is sampled while callD's exchange is still open. It must refuse then, and agree
    // once callD has returned.
    ide.during("CallD", [&] { takenDuringCall = handler.TakePending(); });
    handler.callD("Other", false);
    EXPECT_FALSE(takenDuringCall);
    EXPECT_TRUE(handler.TakePending());
}

} // namespace
} // namespace quarn
