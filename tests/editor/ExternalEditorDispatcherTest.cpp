/*
 * Tests ExternalEditorDispatcher as the service the IDE calls. TestEditorService plugs in a
 * RecordingEditor, and a FakeIde records and answers the outgoing calls. Incoming calls are fed to
 * dispatch as dicts of MethodName and Params, or to answerPlainCall as XML documents. Outgoing
 * traffic goes through the queue of ideHandler and the editor's own queue, and both run on work
 * turns of the system loop. The tests cover the registration sequence on connect, refusals and
 * timeouts, disconnection and shutdown, and a session ending while a call is still waiting.
 */
#include "editor/ExternalEditorDispatcher.h"

#include "FakeIde.h"
#include "RecordingEditor.h"
#include "editor/EditorCommand.h"
#include "editor/QuarnRequestHandler.h"
#include "iac/IACProxy.h"
#include "iac/IACProxyImpl.h"
#include "net/rpc/XMLRPCHandler.h"
#include "net/xmlrpc/XMLRPCCallView.h"
#include "net/xmlrpc/XMLRPCPotReader.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using testsupport::FakeIde;
using testsupport::RecordingEditor;
using testsupport::resultOf;
using testsupport::text;
using Lines = std::vector<std::string>;

// A dispatcher whose editor handler is a RecordingEditor, so tests can read back what the editor
// was asked to do.
class TestEditorService : public ExternalEditorDispatcher {
public:
    // The constructor is private, so create, which adopts the new object into a Ref, is the only
    // way to make one.
    static Ref<TestEditorService> create() { return adoptRef(new TestEditorService); }

    std::unique_ptr<EditorRequestHandler> createEditorRequestHandler() override
    {
        return std::make_unique<RecordingEditor>();
    }
    // The cast holds because createEditorRequestHandler above makes a RecordingEditor.
    RecordingEditor& editor() const { return *static_cast<RecordingEditor*>(editorHandler()); }

private:
    TestEditorService() = default;
};

// An incoming call in the shape dispatch takes: the method name and its parameter array.
Pot callOf(const char* method, const Pot& params = PotArray())
{
    PotDict call;
    call.set("MethodName", method);
    call.set("Params", params);
    return call;
}

// The params of "CallAction" as the IDE sends them.
Pot actionCall(const char* action, const Pot& argument = Pot(""))
{
    // Four params: the action, the caller's id, an empty text, and the argument wrapped in an
    // array.
    return callOf("CallAction", PotArray::of({action, "|Quarn", "", PotArray::of({argument})}));
}

// True when the loop was asked to stop: the next pass takes the quit event.
bool takeStopRequest()
{
    // Twenty passes that each return true mean no stop was asked.
    for (int i = 0; i < 20; ++i) {
        if (!System().dispatch(EventSets::All, 10))
            return true;
    }
    return false;
}

class ExternalEditorDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service->connect(ide.address(), 0);
        ASSERT_TRUE(service->isConnected());
        // The queued "ShowTool_ExternalEditor" goes out first.
        ASSERT_TRUE(testsupport::runUntil([&] { return service->ideHandler()->pendingCount() == 0; }));
        // Clearing only after the queue has emptied keeps connection traffic out of every test's
        // expectations.
        ide.calls.clear();
        service->editor().seen.clear();
    }
    void TearDown() override
    {
        // The service is released before the loop is drained, the same order the standalone tests
        // follow.
        service = nullptr;
        testsupport::drainLoop();
    }

    IACResult serve(const Pot& call)
    {
        // dispatch fills the result in place; serve returns it by value for one-line checks.
        IACResult result;
        service->dispatch(result, call);
        return result;
    }

    FakeIde ide;
    Ref<TestEditorService> service = TestEditorService::create();
};

TEST_F(ExternalEditorDispatcherTest, ServiceMethodsAndTheirAnswers)
{
    service->setSelectedString("My Class");
    struct Row {
        const char* label;
        Pot call;
        Pot values;
    };
    const Row rows[] = {
        {"GetSelectedString", actionCall("GetSelectedString"),
         PotArray::of({true, PotArray::of({PotArray::of({"My Class"})})})},
        {"GetSelectedStringEE", actionCall("GetSelectedStringEE"),
         PotArray::of({true, PotArray::of({PotArray::of({"My Class"})})})},
        {"GetEditorFile without a record", actionCall("GetEditorFile"), PotArray::of({false})},
        {"ShowTool_SourceEditor", actionCall("ShowTool_SourceEditor"), PotArray::of({false})},
        {"an unknown action", actionCall("NoSuchAction"), PotArray::of({false})},
        {"GetNActions", callOf("GetNActions"), PotArray::of({true, 0})},
        {"ExpandArgs", callOf("ExpandArgs"), PotArray::of({true, PotArray()})},
        {"GetActionState", callOf("GetActionState"), PotArray::of({true, "Default"})},
        {"DoObserve", callOf("DoObserve", PotArray::of({PotDict()})), PotArray::of({true})},
    };
    // Every row must answer without error. A value action answers true followed by its value
    // wrapped in two arrays, for example [true, [["My Class"]]]; the others answer a lone false.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        IACResult result = serve(row.call);
        EXPECT_FALSE(result.isError());
        EXPECT_EQ(result.returnValues(), row.values);
    }
    // Across all rows, the only editor request is a single raise.
    EXPECT_EQ(service->editor().seen, (Lines{"raise"}));
}

TEST_F(ExternalEditorDispatcherTest, NothingSelectedIsTheEmptyText)
{
    IACResult result = serve(actionCall("GetSelectedString"));
    EXPECT_EQ(result.returnValues(), PotArray::of({true, PotArray::of({PotArray::of({""})})}));
}

TEST_F(ExternalEditorDispatcherTest, UnknownMethodsAreFaultsAndCaseMatters)
{
    // Names that differ only in case fail just as an empty name does.
    for (const char* method : {"NoSuchMethod", "callaction", "getNActions", ""}) {
        SCOPED_TRACE(method);
        IACResult result = serve(callOf(method));
        ASSERT_TRUE(result.isError());
        EXPECT_EQ(result.message(), "Unknown method: " + std::string(method));
        // The error result converts to IACExecError, whose code is 1 for an unknown method.
        EXPECT_EQ(IACExecError(static_cast<const Pot&>(result)).code(), 1);
    }
}

TEST_F(ExternalEditorDispatcherTest, FileActionsAreQueuedAndAnsweredAtOnce)
{
    // The answer is false at once, while the file is shown only when the editor's queue runs.
    EXPECT_EQ(serve(actionCall("LoadFile", "b.h")).returnValues(), PotArray::of({false}));
    EXPECT_TRUE(service->editor().seen.empty()) << "shown only on a work turn";
    ASSERT_TRUE(testsupport::runUntil([&] { return service->editor().pendingCount() == 0; }));
    EXPECT_EQ(service->editor().seen, (Lines{"position b.h 0 0"}));
}

TEST_F(ExternalEditorDispatcherTest, TheEditorFileIsFoundOnceTheFileWasShown)
{
    PotDict attributes;
    attributes.set("FullName", "/src/main.c");
    attributes.set("Writable", true);
    PotDict args;
    args.set("PIP", "pip:main");
    args.set("Line", 3);
    args.set("Attributes", attributes);
    (void)serve(actionCall("ShowFileAt", args));
    // ShowFileAt runs on a later work turn, so the test waits until the record exists.
    ASSERT_TRUE(testsupport::runUntil([&] { return service->editor().fileCount() == 1; }));
    // "/src/./main.c" spells the shown path differently and still finds pip:main.
    service->setCurrentFile("/src/./main.c");
    EXPECT_EQ(serve(actionCall("GetEditorFile")).returnValues(),
              PotArray::of({true, PotArray::of({PotArray::of({PotArray::of({"pip:main"})})})}));

    // "u" then tells the IDE under that identifier.
    ide.calls.clear();
    service->updateFile();
    // updateFile goes out through the queue, so the call shows up only after loop passes.
    ASSERT_TRUE(testsupport::runUntil([&] { return !ide.calls.empty(); }));
    EXPECT_EQ(ide.callNames(), (Lines{"PR UpdateFiles"}));
    EXPECT_EQ(ide.calls[0].params, PotArray::of({PotArray::of({"pip:main"})}));
}

// Our own action: the place of the selection's name, when the editor gave
// one with the current file.
TEST_F(ExternalEditorDispatcherTest, TheEditorPlaceIsAnsweredOnlyWhenKnown)
{
    // Nothing is set yet, so the action has no value and the answer is false.
    EXPECT_EQ(serve(actionCall("GetEditorPlace")).returnValues(), PotArray::of({false}));

    service->setCurrentFile("/src/main.c");
    // With both a file and a place, the answer is a dict of File, Line and Column.
    service->setEditorPlace({12, 5});
    PotDict place;
    place.set("File", "/src/main.c");
    place.set("Line", 12);
    place.set("Column", 5);
    EXPECT_EQ(serve(actionCall("GetEditorPlace")).returnValues(),
              PotArray::of({true, PotArray::of({PotArray::of({place})})}));

    service->setCurrentFile("");
    EXPECT_EQ(serve(actionCall("GetEditorPlace")).returnValues(), PotArray::of({false})) << "no file, no place";
    service->setCurrentFile("/src/main.c");
    // An empty place also gives no answer, even with a file set.
    service->setEditorPlace({});
    EXPECT_EQ(serve(actionCall("GetEditorPlace")).returnValues(), PotArray::of({false}));
}

// A "CallAction" document as the IDE writes it: the action, two texts, the
// argument array.
std::string actionDocument(const std::string& actionValue, const std::string& arguments,
                           const std::string& extraParams = "")
{
    // The first param is inserted as given, so rows can state the action as a string, an untyped
    // value or a number.
    return "<?xml version='1.0'?>\n<methodCall>\n<methodName>CallAction</methodName>\n<params>\n<param>\n" + actionValue
           + "\n</param>\n<param>\n<value><string>|Quarn</string></value>\n</param>\n<param>\n"
           + "<value><string></string></value>\n</param>\n<param>\n" + arguments + "\n</param>\n" + extraParams
           + "</params>\n</methodCall>\n";
}

TEST_F(ExternalEditorDispatcherTest, PlainCallsAreAnsweredByteForByteAsDispatchAnswersThem)
{
    // The argument in its usual form: an array holding one empty string.
    const std::string noArgument = "<value><array><data>\n<value><string></string></value>\n</data></array></value>";
    const std::string named = "<value><string>GetSelectedString</string></value>";
    struct Row {
        const char* label;
        std::string document;
        bool answeredPlainly;
    };
    const Row rows[] = {
        {"the selection", actionDocument(named, noArgument), true},
        {"the selection, EE", actionDocument("<value><string>GetSelectedStringEE</string></value>", noArgument), true},
        {"an untyped action name", actionDocument("<value>GetSelectedString</value>", noArgument), true},
        {"an empty argument array", actionDocument(named, "<value><array><data></data></array></value>"), true},
        {"more parameters after the arguments", actionDocument(named, noArgument, "<param><value>x</value></param>"),
         true},
        {"a place (a dictionary)", actionDocument("<value><string>GetEditorPlace</string></value>", noArgument), true},
        {"no value: false", actionDocument("<value><string>GetEditorFile</string></value>", noArgument), true},
        {"an unknown action", actionDocument("<value><string>No&amp;Such</string></value>", noArgument), true},
        {"a number as the action", actionDocument("<value><int>5</int></value>", noArgument), false},
        {"arguments that are no array", actionDocument(named, "<value><string>x</string></value>"), false},
        {"three parameters",
         "<methodCall><methodName>CallAction</methodName><params><param>" + named
             + "</param><param><value>a</value></param><param><value>b</value></param></params></methodCall>",
         false},
        {"another method", "<methodCall><methodName>GetNActions</methodName></methodCall>", false},
    };
    // The file name and two of the selections hold XML special characters, so the plain answer
    // must escape them exactly as the full handler does.
    service->setCurrentFile("/src/a&b.c");
    service->setEditorPlace({3, 4});
    XMLRPCPotReader reader;
    for (const char* selection : {"My Class", "", "a<b && c>d"}) {
        service->setSelectedString(selection);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.label) + ", selection \"" + selection + "\"");
            XMLRPCCallView view;
            // Every row is well-formed XML, so the view must read each one.
            ASSERT_TRUE(view.read(row.document));
            std::string body;
            // A refused call must leave body empty. An accepted one must match, byte for byte, the
            // body XMLRPCHandler builds from the dispatch answer to the same call.
            ASSERT_EQ(service->answerPlainCall(view, body), row.answeredPlainly);
            if (!row.answeredPlainly) {
                EXPECT_EQ(body, "");
                continue;
            }
            // The same document is read into a Pot call, so dispatch can give the reference
            // answer.
            const Pot call = reader.read(row.document.data(), row.document.size());
            EXPECT_EQ(body, XMLRPCHandler::responseBody(call, serve(call)));
        }
    }
}

TEST_F(ExternalEditorDispatcherTest, EachValueActionAnswersWithTheSelectionOfItsTime)
{
    // The value itself comes back: a later selection leaves an earlier
    // answer as it was.
    service->setSelectedString("a");
    // callAction gives the bare value without wrapping, or nullopt when the action has none.
    const std::optional<Pot> first = service->callAction("GetSelectedString", Pot());
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->isKind(PotKind::String));
    service->setSelectedString("b");
    EXPECT_EQ(*first, Pot("a"));
    const std::optional<Pot> second = service->callAction("GetSelectedStringEE", Pot());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, Pot("b"));
    // With no current file, GetEditorFile has no value.
    EXPECT_EQ(service->callAction("GetEditorFile", Pot()), std::nullopt);
}

TEST_F(ExternalEditorDispatcherTest, DoObserveQueuesOnlyProjectNotificationsNamingAFile)
{
    struct Row {
        const char* label;
        Pot notification;
        std::size_t queued;
    };
    // Among the rows, only the PR notification that names a pip queues an editor action.
    PotDict project;
    project.set("service", "PR");
    project.set("pip", "pip:x");
    PotDict noPip;
    noPip.set("service", "PR");
    PotDict otherService = project;
    otherService.set("service", "TANSVC");
    const Row rows[] = {
        {"PR with pip", project, 1},
        {"PR without pip", noPip, 0},
        {"another service", otherService, 0},
        {"not a dictionary", Pot("PR"), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Every notification is answered true, whether queued or not.
        EXPECT_EQ(serve(callOf("DoObserve", PotArray::of({row.notification}))).returnValues(), PotArray::of({true}));
        EXPECT_EQ(service->editor().pendingCount(), row.queued);
        // Empties the queue before the next row. The result goes unchecked because a row that
        // queued nothing is already done.
        testsupport::runUntil([&] { return service->editor().pendingCount() == 0; });
    }
}

TEST_F(ExternalEditorDispatcherTest, NotifyProjectLoadedShowsTheToolAgain)
{
    // The answer is false, and the show-tool request follows later through the queue.
    EXPECT_EQ(serve(actionCall("NotifyProjectLoaded", 0)).returnValues(), PotArray::of({false}));
    ASSERT_TRUE(testsupport::runUntil([&] { return !ide.calls.empty(); }));
    EXPECT_EQ(ide.callNames(), (Lines{"TANSVC @CallD"}));
    EXPECT_EQ(ide.calls[0].params, PotArray::of({"ShowTool_ExternalEditor"}));
}

TEST_F(ExternalEditorDispatcherTest, RegisteringAgainWhileConnectedCallsNothing)
{
    // The fixture has already registered, so the call answers true without contacting the IDE.
    EXPECT_EQ(service->registerService().returnValues(), PotArray::of({true}));
    EXPECT_TRUE(ide.calls.empty());
}

TEST_F(ExternalEditorDispatcherTest, DisconnectingRemovesEveryActionThenTheComponent)
{
    service->disconnect();
    EXPECT_FALSE(service->isConnected());
    // One RemoveAction per registered action, eight in all, then UnregisterComponent.
    Lines expected(8, "TANSVC RemoveAction");
    expected.push_back("TANSVC UnregisterComponent");
    EXPECT_EQ(ide.callNames(), expected);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(ide.calls[i].params, service->actions().at(i));
    EXPECT_EQ(ide.calls[8].params, PotArray::of({"|ExternalEditor"}));
    EXPECT_EQ(service->editor().seen, (Lines{"message Disconnected from Quarn"}));

    // Not connected any more: nothing more is sent.
    ide.calls.clear();
    EXPECT_EQ(service->unregisterService().returnValues(), PotArray::of({true}));
    EXPECT_TRUE(ide.calls.empty());
}

TEST_F(ExternalEditorDispatcherTest, AFailedUnregistrationIsShownAsAnError)
{
    // The IDE rejects the unregistration, yet the service still ends up disconnected.
    ide.answer("UnregisterComponent", IACExecError("component busy"));
    service->disconnect();
    EXPECT_FALSE(service->isConnected());
    ASSERT_EQ(service->editor().seen.size(), 1u);
    // The error line starts with a fixed prefix and includes the IDE's text.
    EXPECT_EQ(service->editor().seen[0].rfind("error Error disconnecting from Quarn: ", 0), 0u)
        << service->editor().seen[0];
    EXPECT_NE(service->editor().seen[0].find("component busy"), std::string::npos);
}

TEST_F(ExternalEditorDispatcherTest, ShutdownFromTheIdeEndsTheSession)
{
    // The shutdown notice drops the connection and asks the loop to stop.
    EXPECT_EQ(serve(actionCall("NotifyApplicationShutdown")).returnValues(), PotArray::of({false}));
    EXPECT_FALSE(service->isConnected());
    EXPECT_TRUE(takeStopRequest());
    // A disconnect after the shutdown sends nothing but still leads to a single disconnect
    // message.
    service->disconnect();
    EXPECT_TRUE(ide.calls.empty()) << "the IDE is going: nothing is unregistered";
    EXPECT_EQ(service->editor().seen, (Lines{"message Disconnected from Quarn"}));
}

TEST(ExternalEditorConnectTest, RegistrationSequenceAndMessages)
{
    FakeIde ide;
    Ref<TestEditorService> service = TestEditorService::create();
    service->connect(ide.address(), 0);
    ASSERT_TRUE(service->isConnected());
    // Both connect messages appear during connect itself, before the queued request goes out.
    EXPECT_EQ(service->editor().seen, (Lines{"message Connecting to Quarn...", "message Connecting to Quarn... Done"}));
    ASSERT_TRUE(testsupport::runUntil([&] { return service->ideHandler()->pendingCount() == 0; }));

    // Registration sends, in order, the component, eight actions, the action-set change, and then
    // the queued show-tool request.
    Lines expected{"TANSVC RegisterComponent"};
    expected.insert(expected.end(), 8, "TANSVC AddAction");
    expected.push_back("TANSVC ActionSetChanged");
    expected.push_back("TANSVC @CallD");
    ASSERT_EQ(ide.callNames(), expected);
    EXPECT_EQ(ide.calls[0].params.at(std::size_t{0}), Pot("ExternalEditor"));
    EXPECT_EQ(ide.calls[0].params.at(1), Pot("|ExternalEditor"));
    // Expected AddAction params in registration order. ShowFileAt alone has "_dict" in the sixth
    // field, and only the three Get actions fill the seventh.
    const Pot descriptors[] = {
        PotArray::of({"NotifyApplicationShutdown", "|ExternalEditor", "|ExternalEditor", "Notification", "SimpleAction",
                      "", "", false}),
        PotArray::of(
            {"ShowTool_SourceEditor", "|Application", "|ExternalEditor", "Tool", "SimpleAction", "", "", false}),
        PotArray::of(
            {"ShowToolNoFocus_SourceEditor", "|Application", "|ExternalEditor", "Tool", "SimpleAction", "", "", false}),
        PotArray::of({"ShowFileAt", "|ExternalEditor", "|ExternalEditor", "File", "SimpleAction", "_dict", "", false}),
        PotArray::of({"GetSelectedString", "|ExternalEditor", "|ExternalEditor", "Get", "SimpleAction", "",
                      "ObjectString", false}),
        PotArray::of(
            {"GetSelectedStringEE", "|ExternalEditor", "|ExternalEditor", "Get", "SimpleAction", "", "_string", false}),
        PotArray::of(
            {"GetEditorFile", "|ExternalEditor", "|ExternalEditor", "Get", "SimpleAction", "", "_array", false}),
        PotArray::of({"NotifyProjectLoaded", "|ExternalEditor", "|ExternalEditor", "Notification", "SimpleAction", "",
                      "", false}),
    };
    // calls[0] is RegisterComponent, so AddAction i sits at index 1 + i.
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(ide.calls[1 + i].params, descriptors[i]) << i;
    EXPECT_EQ(ide.calls[9].params, PotArray::of({"|ExternalEditor"}));
    EXPECT_EQ(ide.calls[10].params, PotArray::of({"ShowTool_ExternalEditor"}));
    service = nullptr;
    testsupport::drainLoop();
}

TEST(ExternalEditorConnectTest, ARefusedRegistrationIsUndoneAndStopsTheLoop)
{
    FakeIde ide;
    // The IDE answers false to the registration.
    ide.answer("RegisterComponent", resultOf({false}));
    Ref<TestEditorService> service = TestEditorService::create();
    service->connect(ide.address(), 0);
    EXPECT_FALSE(service->isConnected());
    EXPECT_EQ(service->editor().seen, (Lines{"message Connecting to Quarn...", "error Cannot connect to Quarn"}));
    // The refused component is unregistered again at once.
    EXPECT_EQ(ide.callNames(), (Lines{"TANSVC RegisterComponent", "TANSVC UnregisterComponent"}));
    // A refusal also asks the loop to stop.
    EXPECT_TRUE(takeStopRequest());
    service = nullptr;
    testsupport::drainLoop();
}

TEST(ExternalEditorConnectTest, TheIdesReasonForARefusalComesFirst)
{
    struct Row {
        const char* label;
        Pot answer;
        Lines seen;
    };
    // A reason that is non-empty text is shown before the generic error. A fault is shown with a
    // RegisterComponent() prefix. An empty or non-text reason adds no line.
    const Row rows[] = {
        {"another editor holds the session",
         resultOf({false, "Another editor is registered with session test"}),
         {"message Connecting to Quarn...", "error Another editor is registered with session test",
          "error Cannot connect to Quarn"}},
        {"a reason over two lines",
         resultOf({false, "first\nsecond"}),
         {"message Connecting to Quarn...", "error first\nsecond", "error Cannot connect to Quarn"}},
        {"a fault",
         IACExecError("registration is closed"),
         {"message Connecting to Quarn...", "error RegisterComponent() : registration is closed",
          "error Cannot connect to Quarn"}},
        {"no reason", resultOf({false, ""}), {"message Connecting to Quarn...", "error Cannot connect to Quarn"}},
        {"a reason that is not text",
         resultOf({false, 7}),
         {"message Connecting to Quarn...", "error Cannot connect to Quarn"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FakeIde ide;
        ide.answer("RegisterComponent", row.answer);
        Ref<TestEditorService> service = TestEditorService::create();
        service->connect(ide.address(), 0);
        EXPECT_FALSE(service->isConnected());
        EXPECT_EQ(service->editor().seen, row.seen);
        EXPECT_TRUE(takeStopRequest());
        service = nullptr;
        testsupport::drainLoop();
    }
}

TEST_F(ExternalEditorDispatcherTest, ARefusedRequestIsShownUnlessTheSessionEndsDuringIt)
{
    // The IDE refuses the request made by the 'g' command and gives a reason, which reaches the
    // editor as an error line.
    ide.answer("@CallD", resultOf({false, "No definition of Foo found"}));
    service->ideHandler()->run(*EditorCommand::find('g'));
    EXPECT_EQ(service->editor().seen, (Lines{"error No definition of Foo found"}));

    // The IDE shuts down while it is asked: the end is what the editor hears.
    service->editor().seen.clear();
    // The shutdown notice arrives while the IDE is handling the call, so the session ends before
    // the refusal comes back.
    ide.during("@CallD", [&] {
        IACResult answer;
        service->dispatch(answer, actionCall("NotifyApplicationShutdown"));
    });
    service->ideHandler()->run(*EditorCommand::find('g'));
    EXPECT_FALSE(service->isConnected());
    // No error line: the refusal is not shown once the session is over.
    EXPECT_TRUE(service->editor().seen.empty());
}

TEST(ExternalEditorConnectTest, TheSessionEndingDuringACallStopsTheLoop)
{
    // The session ends while a call made from a work turn waits, whose
    // nested wait takes the event that ends it. The loop is asked to stop,
    // so the pass that gave the turn reports the stop instead of waiting
    // for an event that may never come.
    enum class End { ConnectionLost, ShutdownNotice };
    struct Row {
        const char* label;
        const char* callDuringWhichItEnds;
        End end;
    };
    const Row rows[] = {
        {"queued request, connection lost", "@CallD", End::ConnectionLost},
        {"queued request, shutdown notice", "@CallD", End::ShutdownNotice},
        {"editor action, connection lost", "GetFileAttributes", End::ConnectionLost},
        {"editor action, shutdown notice", "GetFileAttributes", End::ShutdownNotice},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FakeIde ide;
        Ref<TestEditorService> service = TestEditorService::create();
        service->connect(ide.address(), 0);
        ASSERT_TRUE(service->isConnected());
        ASSERT_TRUE(testsupport::runUntil([&] { return service->ideHandler()->pendingCount() == 0; }));
        // end is captured by value, so the callback keeps the kind of end for this row.
        ide.during(row.callDuringWhichItEnds, [&, end = row.end] {
            if (end == End::ConnectionLost) {
                // What the connection hears when the IDE goes away.
                service->ideHandler()->proxy()->impl()->OnEnd();
                return;
            }
            IACResult answer;
            service->dispatch(answer, actionCall("NotifyApplicationShutdown"));
        });
        // @CallD comes from the IDE handler's queue. GetFileAttributes comes from a ShowFileAt on
        // the editor's queue that lacks attributes and so must ask for them.
        if (std::string(row.callDuringWhichItEnds) == "@CallD") {
            service->ideHandler()->post("ShowTool_ExternalEditor", Pot(0));
        } else {
            PotDict args;
            args.set("PIP", "pip:x");
            args.set("Line", 1);
            service->editorHandler()->post("ShowFileAt", args);
        }

        // A single pass with a zero wait: the turn makes the call, the session ends inside it, and
        // that same pass reports the stop.
        EXPECT_FALSE(System().dispatch(EventSets::All, 0)) << "the pass in which the session ends reports the stop";
        EXPECT_FALSE(service->isConnected());

        // disconnect is called on the already ended session before the service is released.
        service->disconnect();
        service = nullptr;
        testsupport::drainLoop();
    }
}

TEST(ExternalEditorConnectTest, NoIdeMeansTheTimeoutError)
{
    Ref<TestEditorService> service = TestEditorService::create();
    // A new service starts with the default timeout.
    EXPECT_EQ(service->connectTimeoutSeconds(), ExternalEditorDispatcher::DefaultConnectTimeoutSeconds);
    // A one-second timeout keeps the failed connect short.
    service->setConnectTimeoutSeconds(1);
    service->connect("127.0.0.1:1", 0);
    EXPECT_FALSE(service->isConnected());
    EXPECT_EQ(service->editor().seen, (Lines{"error Cannot connect to Quarn (timeout)"}));
    // The failed connect leaves nothing queued for the IDE.
    EXPECT_EQ(service->ideHandler()->pendingCount(), 0u);
}

} // namespace
} // namespace quarn
