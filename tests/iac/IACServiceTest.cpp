/*
 * Tests the IAC server service. start opens an HTTP server on a system-chosen port, registers the
 * built-in IAC session-control dispatcher, and writes the port into a session file under
 * iacDirectory(). That file's directory is named by args::session, or session_<port> when none is
 * set. A fresh IACService() in the fixture's impl() reaches the same implementation the test
 * started, so helpers need no handle. The tests cover where session files go, who owns them and
 * when they are removed, dispatcher registration with its reference counts, the IAC methods, the
 * request guard chosen by args::remote, the body limit, and directory checks against swaps and
 * links.
 */
#include "iac/IACService.h"

#include "IACTestSupport.h"
#include "base/object/ObjectManager.h"
#include "base/pot/PotArray.h"
#include "iac/IACAuthenticationHandler.h"
#include "iac/IACHandler.h"
#include "iac/IACServiceImpl.h"
#include "iac/IACSessionFiles.h"
#include "net/http/HTTPConnection.h"
#include "net/http/HTTPServer.h"
#include "net/iacrecords/IACResult.h"
#include "net/rpc/XMLRPCProxy.h"
#include "services/log/LOGService.h"
#include "services/log/LOGServiceBackend.h"
#include "services/log/LOGServiceImpl.h"
#include "sys/exit/ExitFileRegistry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace quarn {
namespace {

using testsupport::RecordingDispatcher;

class IACServiceTest : public testsupport::ServiceFixture {
protected:
    // Every handle reaches the one implementation, so this sees the service each test started.
    IACServiceImpl* impl() const { return IACService().impl(); }

    // Calls a method of the "IAC" service the way a request would reach it.
    IACResult callIAC(const char* method, const Pot& params = PotArray())
    {
        IACResult result;
        // Going straight to the registry skips HTTP, so these calls test the dispatcher alone; a
        // missing IAC entry fails the test and returns an empty result.
        IACServiceDispatcher* dispatcher = impl()->findDispatcher("IAC");
        EXPECT_NE(dispatcher, nullptr);
        if (dispatcher)
            dispatcher->dispatch(result, testsupport::callOf(method, params));
        return result;
    }

    std::vector<std::string> listedNames()
    {
        IACResult listed = callIAC("List");
        EXPECT_TRUE(listed.ok());
        std::vector<std::string> names;
        // The name list follows the success flag at index 0.
        Pot array = listed.returnValue(1);
        for (std::size_t i = 0; i < array.size(); ++i)
            names.push_back(array.at(i).asString().str());
        return names;
    }
};

TEST_F(IACServiceTest, StartWritesThePortIntoTheSessionFile)
{
    IACService service;
    ASSERT_NE(service.impl(), nullptr);
    // With no session property and port 0, the directory is named after the chosen port, e.g.
    // session_40123 for port 40123.
    ASSERT_TRUE(service.start("ExternalEditor", 0));
    const int port = impl()->port();
    ASSERT_GT(port, 0);

    const std::string directory = iacDirectory() + "/session_" + std::to_string(port);
    const std::string file = directory + "/ExternalEditor";
    // The file holds the port and a newline, e.g. 40123\n.
    EXPECT_EQ(testsupport::contentsOf(file), std::to_string(port) + "\n");
    EXPECT_EQ(impl()->sessionFile().nativeText(), file);
    // quarn::session records the directory, not the file.
    EXPECT_EQ(Properties().getText("quarn::session").str(), directory);
    // The file is also registered for removal at exit.
    EXPECT_TRUE(ExitFileRegistry::isRegistered(file));
    EXPECT_EQ(impl()->selfName(), "ExternalEditor");

    // A second start returns false and keeps port, name and files, so no file for Other appears.
    EXPECT_FALSE(service.start("Other", 0)) << "a second start changes nothing";
    EXPECT_EQ(impl()->port(), port);
    EXPECT_FALSE(testsupport::exists(directory + "/Other"));
}

// Keeps the lines logged.
class CapturingBackend : public LOGServiceBackend {
public:
    static Ref<CapturingBackend> create() { return adoptRef(new CapturingBackend); }
    void log(int level, std::string_view category, std::string_view message) override
    {
        // Each line reads level|category|message, so the start message becomes 0|IAC|Server=...,
        // Session=..., Port=....
        lines.push_back(std::to_string(level) + "|" + std::string(category) + "|" + std::string(message));
    }
    std::vector<std::string> lines;

private:
    CapturingBackend() : LOGServiceBackend("capture") {}
};

TEST_F(IACServiceTest, StartLogsServerSessionAndPort)
{
    auto* log = static_cast<LOGServiceImpl*>(LOGService().implementation());
    ASSERT_NE(log, nullptr);
    Ref<CapturingBackend> capture = CapturingBackend::create();
    // Added to the live log service, the backend receives what start logs.
    log->backends()->add(capture);

    IACService service;
    ASSERT_TRUE(service.start("ExternalEditor", 0));
    const std::string port = std::to_string(impl()->port());
    const std::string expected =
        "0|IAC|Server=ExternalEditor, Session=" + iacDirectory() + "/session_" + port + ", Port=" + port;
    // start logs exactly one line.
    EXPECT_EQ(capture->lines, std::vector<std::string>{expected});
}

TEST_F(IACServiceTest, ServerAddressIsTheNodeNameAndPort)
{
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    const std::string port = std::to_string(impl()->port());
    // Without os::node the host part falls back to localhost.
    EXPECT_EQ(service.serverAddress(), "localhost:" + port) << "no node name known";
    testsupport::setProperty("os", "node", Pot("workstation7"));
    EXPECT_EQ(service.serverAddress(), "workstation7:" + port);
    Properties().removeNamespace("os");
}

TEST_F(IACServiceTest, ANamedSessionNamesTheDirectoryWhateverThePort)
{
    testsupport::setProperty("args", "session", Pot("build-42"));
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    // The session name replaces session_<port>, so the path does not depend on the port chosen.
    const std::string file = iacDirectory() + "/build-42/quarn";
    EXPECT_EQ(testsupport::contentsOf(file), std::to_string(impl()->port()) + "\n");
    EXPECT_EQ(Properties().getText("quarn::session").str(), iacDirectory() + "/build-42");
}

TEST_F(IACServiceTest, AnUnmakeableSessionDirectoryFailsTheStart)
{
    // A plain file where the IAC directory should be.
    {
        // A plain file at iacDirectory() makes every session directory under it impossible to
        // create.
        std::ofstream(iacDirectory()) << "in the way";
    }
    IACService service;
    EXPECT_FALSE(service.start("quarn", 0));
    ASSERT_NE(impl()->server(), nullptr) << "the server stays open";
    EXPECT_EQ(impl()->findDispatcher("IAC"), nullptr) << "nothing else is registered";
    EXPECT_NE(impl()->server()->serverAuthenticationHandler(), nullptr)
        << "what is added to the open server later is still guarded";
    // The failed start records no session file.
    EXPECT_TRUE(impl()->sessionFile().isEmpty());
}

TEST_F(IACServiceTest, AnUntrustedUserDirectoryGetsNoSessionFile)
{
    // userServerPathTrusted false makes start skip the IAC directory entirely while the server
    // still starts.
    testsupport::setProperty("quarn", "userServerPathTrusted", Pot(false));
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    EXPECT_FALSE(testsupport::exists(iacDirectory()));
    EXPECT_TRUE(impl()->sessionFile().isEmpty());
    EXPECT_NE(impl()->findDispatcher("IAC"), nullptr) << "the server itself still works";
}

TEST_F(IACServiceTest, AddDispatcherNeedsAnOpenServerAFreeNameAndADispatcher)
{
    IACService service;
    Ref<RecordingDispatcher> dispatcher = RecordingDispatcher::create();
    EXPECT_FALSE(service.addDispatcher("QuarnService", dispatcher.get())) << "before start";
    // A refused add takes no reference, so the test's own remains the only one.
    EXPECT_EQ(dispatcher->referenceCount(), 1);

    ASSERT_TRUE(service.start("quarn", 0));
    EXPECT_FALSE(service.addDispatcher("QuarnService", nullptr));
    EXPECT_TRUE(service.addDispatcher("QuarnService", dispatcher.get()));
    EXPECT_EQ(dispatcher->referenceCount(), 2) << "the handler holds one";
    // The route is the name with a leading slash.
    EXPECT_NE(impl()->server()->requestHandlerForPath("/QuarnService"), nullptr);

    Ref<RecordingDispatcher> other = RecordingDispatcher::create();
    // QuarnService is taken, IAC is built in and self is reserved, so none of these registers and
    // other gains no reference.
    for (const char* taken : {"QuarnService", "IAC", "self"})
        EXPECT_FALSE(service.addDispatcher(taken, other.get())) << taken;
    EXPECT_EQ(other->referenceCount(), 1);
    EXPECT_EQ(impl()->findDispatcher("QuarnService"), dispatcher.get());
}

TEST_F(IACServiceTest, RemoveDispatcherHandsTheDispatcherBackAndDropsTheRoute)
{
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    int deaths = 0;
    IACServiceDispatcher* raw = nullptr;
    {
        Ref<RecordingDispatcher> dispatcher = RecordingDispatcher::create(&deaths);
        raw = dispatcher.get();
        ASSERT_TRUE(service.addDispatcher("QuarnService", raw));
    }
    EXPECT_EQ(deaths, 0) << "the handler keeps it alive";

    // removeDispatcher hands back the handler's reference, so the dispatcher lives until removed
    // is cleared.
    Ref<IACServiceDispatcher> removed = service.removeDispatcher("QuarnService");
    EXPECT_EQ(removed.get(), raw);
    EXPECT_EQ(impl()->server()->requestHandlerForPath("/QuarnService"), nullptr);
    EXPECT_EQ(removed->referenceCount(), 1);
    removed = nullptr;
    EXPECT_EQ(deaths, 1);

    // A second removal, or one for the reserved self, returns null.
    EXPECT_EQ(service.removeDispatcher("QuarnService"), nullptr);
    EXPECT_EQ(service.removeDispatcher("self"), nullptr);
}

TEST_F(IACServiceTest, ListNamesTheRegistryButNeverSelf)
{
    IACService service;
    ASSERT_TRUE(service.start("ExternalEditor", 0));
    // At first only IAC is listed; self is not a registry entry.
    EXPECT_EQ(listedNames(), std::vector<std::string>{"IAC"});

    Ref<RecordingDispatcher> dispatcher = RecordingDispatcher::create();
    ASSERT_TRUE(service.addDispatcher("QuarnService", dispatcher.get()));
    std::vector<std::string> names = listedNames();
    // The listing's order is not relied on, hence the sort.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IAC", "QuarnService"}));
}

TEST_F(IACServiceTest, SessionControlMethods)
{
    // GetPid reports proc::pid, here 4711.
    testsupport::setProperty("proc", "pid", Pot(4711));
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));

    IACResult status = callIAC("Status");
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(status.returnValue(1).at(Pot("session")), Properties().get("quarn::session"));
    EXPECT_FALSE(Properties().getText("quarn::session").empty());

    IACResult pid = callIAC("GetPid");
    EXPECT_EQ(pid.returnValues(), PotArray::of({true, 4711}));
    Properties().removeNamespace("proc");
    // Without proc::pid, GetPid returns 0 rather than an error.
    EXPECT_EQ(callIAC("GetPid").returnValues(), PotArray::of({true, 0})) << "absent pid";

    // Each mode: its start value, then set and read back, in order.
    struct Step {
        const char* method;
        Pot params;
        Pot expected;
    };
    // Interactive starts true and silent starts false; Set methods return only the success flag,
    // and turning interactive off leaves silent as it was.
    const Step steps[] = {
        {"GetInteractiveMode", PotArray(), PotArray::of({true, true})},
        {"GetSilentMode", PotArray(), PotArray::of({true, false})},
        {"SetSilentMode", PotArray::of({true}), PotArray::of({true})},
        {"GetSilentMode", PotArray(), PotArray::of({true, true})},
        {"SetInteractiveMode", PotArray::of({false}), PotArray::of({true})},
        {"GetInteractiveMode", PotArray(), PotArray::of({true, false})},
        {"GetSilentMode", PotArray(), PotArray::of({true, true})},
    };
    for (const Step& step : steps)
        EXPECT_EQ(callIAC(step.method, step.params).returnValues(), step.expected) << step.method;
}

TEST_F(IACServiceTest, UnknownMethodsAreErrorRecords)
{
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    // Names match exactly: a near miss, a different case and the empty name all give code 1 with
    // the name in the message.
    for (const char* method : {"Lists", "list", ""}) {
        IACResult result = callIAC(method);
        EXPECT_TRUE(result.isError()) << method;
        EXPECT_EQ(result.message(), std::string("Unknown method: ") + method);
        EXPECT_EQ(result.at(Pot("Code")).asInt(), 1);
    }
}

TEST_F(IACServiceTest, StopRemovesTheSessionFileAndASecondStopDoesNothing)
{
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    const std::string file = impl()->sessionFile().nativeText();
    const std::string directory = impl()->sessionFile().parent().nativeText();
    ASSERT_TRUE(testsupport::exists(file));

    // One stop removes the file, its emptied directory, the exit registration and the server.
    service.stop();
    EXPECT_FALSE(testsupport::exists(file));
    EXPECT_FALSE(testsupport::exists(directory)) << "the emptied session directory goes too";
    EXPECT_FALSE(ExitFileRegistry::isRegistered(file));
    EXPECT_EQ(impl()->server(), nullptr);
    // With no server the port reads -1, giving localhost:-1.
    EXPECT_EQ(service.serverAddress(), "localhost:-1");

    service.stop();
    EXPECT_EQ(impl()->server(), nullptr);
    // A repeated stop changes nothing, and iacDirectory() itself always stays in place.
    EXPECT_TRUE(testsupport::exists(iacDirectory()));
}

TEST_F(IACServiceTest, StopKeepsADirectoryThatHoldsAnotherServersFile)
{
    testsupport::setProperty("args", "session", Pot("shared"));
    const std::string directory = iacDirectory() + "/shared";
    std::filesystem::create_directories(directory);
    {
        // ide plays another server's file in the same shared session.
        std::ofstream(directory + "/ide") << "5000\n";
    }

    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    service.stop();
    EXPECT_FALSE(testsupport::exists(directory + "/quarn"));
    // stop deletes only its own file, and the directory stays because it still holds ide.
    EXPECT_EQ(testsupport::contentsOf(directory + "/ide"), "5000\n");
}

// Two servers of one name in one session: the one that starts while the
// other lives leaves the other's file alone, and takes nothing away when it
// stops. A file naming a port where nobody listens is a dead server's, and
// is replaced.
TEST_F(IACServiceTest, AServerLeavesTheSessionFileOfALiveServerOfItsNameAlone)
{
    testsupport::setProperty("args", "session", Pot("shared"));
    const std::string directory = iacDirectory() + "/shared";
    std::filesystem::create_directories(directory);
    const std::string file = directory + "/ExternalEditor";

    HTTPServer live;
    ASSERT_TRUE(live.listen(0));
    // live keeps listening, so its port answers; gone closes at once, so its port no longer
    // answers.
    const std::string liveText = std::to_string(live.port()) + "\n";
    HTTPServer gone;
    ASSERT_TRUE(gone.listen(0));
    const std::string goneText = std::to_string(gone.port()) + "\n";
    gone.close();

    struct Row {
        const char* label;
        std::string before;
        bool kept;
    };
    const Row rows[] = {
        {"a live server's file", liveText, true},
        {"a dead server's file", goneText, false},
        {"a file that names no port", "none\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row starts from its own file contents, which the new service either keeps or
        // overwrites with its port.
        std::ofstream(file) << row.before;
        IACService service;
        ASSERT_TRUE(service.start("ExternalEditor", 0));
        const std::string own = std::to_string(impl()->port()) + "\n";
        EXPECT_EQ(testsupport::contentsOf(file), row.kept ? row.before : own);
        service.stop();
        if (row.kept)
            EXPECT_EQ(testsupport::contentsOf(file), row.before) << "removed what another server made";
        else
            EXPECT_FALSE(testsupport::exists(file));
        // The file is cleared so the next row starts fresh.
        std::filesystem::remove(file);
    }
}

TEST_F(IACServiceTest, StopWithdrawsIACSoARestartWorks)
{
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    Ref<RecordingDispatcher> dispatcher = RecordingDispatcher::create();
    ASSERT_TRUE(service.addDispatcher("QuarnService", dispatcher.get()));
    service.stop();

    // stop withdraws IAC so a restart can register it again, while other dispatchers stay
    // registered without routes and keep the handler's reference, hence count 2.
    EXPECT_EQ(impl()->findDispatcher("IAC"), nullptr);
    EXPECT_EQ(impl()->findDispatcher("QuarnService"), dispatcher.get()) << "other names stay, without a route";
    EXPECT_EQ(dispatcher->referenceCount(), 2);

    // The restart routes both the new IAC and the kept QuarnService again.
    ASSERT_TRUE(service.start("quarn", 0));
    std::vector<std::string> names = listedNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IAC", "QuarnService"}));
    EXPECT_EQ(service.removeDispatcher("QuarnService").get(), dispatcher.get());
    EXPECT_EQ(dispatcher->referenceCount(), 1);
}

TEST_F(IACServiceTest, EveryRequestIsCheckedUnlessRemoteIsAllowed)
{
    struct Case {
        const char* label;
        Pot remote;
        bool guarded;
    };
    const Case cases[] = {
        {"no remote option", Pot(), true},
        {"remote false", Pot(false), true},
        {"remote true", Pot(true), false},
        {"remote as text", Pot("true"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // args is reset each round so the previous case's remote value does not carry over.
        Properties().setNamespace("args", PotDict());
        // Only true, as a bool or as text, drops the guard; absent or false keeps an
        // IACAuthenticationHandler on the whole server.
        if (!c.remote.isNull())
            testsupport::setProperty("args", "remote", c.remote);
        IACService service;
        ASSERT_TRUE(service.start("quarn", 0));
        HTTPAuthenticationHandler* guard = impl()->server()->serverAuthenticationHandler();
        EXPECT_EQ(guard != nullptr, c.guarded);
        if (guard) {
            EXPECT_TRUE(guard->isKindOf<IACAuthenticationHandler>());
        }
        EXPECT_EQ(impl()->server()->authenticationHandlerForContentType("text/xml"), nullptr)
            << "the server-wide check replaces the one for text/xml";
        service.stop();
    }
}

TEST_F(IACServiceTest, TheHandleFailsQuietlyWithoutTheService)
{
    // With the service factory shut down, the handle has no implementation, and each call below
    // returns false, empty or null.
    SFServiceFactory::instance().shutdown();
    IACService service;
    EXPECT_EQ(service.impl(), nullptr);
    EXPECT_FALSE(service.start("quarn", 0));
    EXPECT_EQ(service.serverAddress(), "");
    Ref<RecordingDispatcher> dispatcher = RecordingDispatcher::create();
    EXPECT_FALSE(service.addDispatcher("x", dispatcher.get()));
    EXPECT_EQ(service.removeDispatcher("x"), nullptr);
    service.stop();
}

// Unregisters itself while it serves a call, as a service that shuts down
// on request would.
class SelfRemovingDispatcher : public IACServiceDispatcher {
public:
    static Ref<SelfRemovingDispatcher> create() { return adoptRef(new SelfRemovingDispatcher); }
    void dispatch(IACResult& result, const Pot&) override
    {
        // The dispatcher takes itself out of the registry mid-dispatch; keeping the returned
        // reference lets the test compare it afterwards.
        removed = IACService().removeDispatcher("Leaving");
        result.addReturnValue(true);
    }
    Ref<IACServiceDispatcher> removed;
};

TEST_F(IACServiceTest, ADispatcherMayRemoveItselfWhileServing)
{
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    Ref<SelfRemovingDispatcher> dispatcher = SelfRemovingDispatcher::create();
    ASSERT_TRUE(service.addDispatcher("Leaving", dispatcher.get()));

    // Over the wire: the connection serving the call holds the handler,
    // whose route and registry entry go while it serves.
    XMLRPCProxy proxy("127.0.0.1", impl()->port());
    IACResult answer(proxy.call("/Leaving", "Stop", PotArray()));
    EXPECT_TRUE(answer.ok());
    // removeDispatcher returned this very dispatcher, and both its route and its registry entry
    // are gone.
    EXPECT_EQ(dispatcher->removed.get(), dispatcher.get());
    EXPECT_EQ(impl()->findDispatcher("Leaving"), nullptr);
    EXPECT_EQ(impl()->server()->requestHandlerForPath("/Leaving"), nullptr);
    dispatcher->removed = nullptr;
    // Once removed is cleared, only the test's reference remains, so the handler let go after
    // answering.
    EXPECT_EQ(dispatcher->referenceCount(), 1) << "the handler went, with its reference, once it had answered";
    proxy.close();
    testsupport::drainLoop();
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// The per-user directory is swapped for a link to someone else's directory
// right after it was checked (through the test hook), as the owner of the
// folder above it could do: the session file still lands in the directory
// that was checked, is read back from there, and goes from there.
TEST_F(IACServiceTest, ASwapAfterTheCheckCannotRedirectTheSessionFiles)
{
    // moved is where the checked directory ends up; victim plays someone else's directory that the
    // link points to.
    const std::string moved = userServerPath + ".moved";
    const std::string victim = scratch.path() + "/victim";
    ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
    // Earlier remembered directories are dropped, so this start checks afresh and the hook runs.
    IACSessionFiles::forgetDirectories();
    IACSessionFiles::setCheckedHook([&] {
        ASSERT_EQ(::rename(userServerPath.c_str(), moved.c_str()), 0);
        ASSERT_EQ(::symlink(victim.c_str(), userServerPath.c_str()), 0);
    });
    testsupport::setProperty("args", "session", Pot("swap"));
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    IACSessionFiles::setCheckedHook(nullptr);
    const std::string port = std::to_string(impl()->port());

    // The file sits in the moved directory, so the write went to the directory that was checked
    // and not through the link.
    EXPECT_EQ(testsupport::contentsOf(moved + "/IAC/swap/quarn"), port + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(victim)) << "nothing written through the link";
    // A session file planted where the link leads is not what is read.
    std::filesystem::create_directories(victim + "/IAC/swap");
    {
        std::ofstream(victim + "/IAC/swap/ide") << "1234\n";
    }
    {
        std::ofstream(moved + "/IAC/swap/ide") << "5678\n";
    }
    // The lookup reads 5678 from the checked directory and ignores the 1234 behind the link,
    // giving localhost:5678.
    EXPECT_EQ(IACSessionFiles::findAddress("ide"), "localhost:5678");
    std::vector<std::string> sessions = IACSessionFiles::sessionNames();
    EXPECT_EQ(sessions, std::vector<std::string>{"swap"});

    // Removing ide leaves swap empty, so stop can remove it.
    std::filesystem::remove(moved + "/IAC/swap/ide");
    service.stop();
    EXPECT_FALSE(testsupport::exists(moved + "/IAC/swap")) << "removed where it was made";
    // The file behind the link is left untouched.
    EXPECT_EQ(testsupport::contentsOf(victim + "/IAC/swap/ide"), "1234\n");
    // Forgetting again keeps the moved directory from being reused by later tests.
    IACSessionFiles::forgetDirectories();
}

TEST_F(IACServiceTest, AUserDirectoryThatFailsItsCheckWhenOpenedGetsNoSessionFile)
{
    const std::string victim = scratch.path() + "/victim";
    ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
    struct Case {
        const char* label;
        std::function<void()> prepare;
    };
    // Both cases make the per-user directory fail its check: mode 0777 lets others write into it,
    // and a symlink replaces it.
    const Case cases[] = {
        {"writable by others", [&] { ASSERT_EQ(::chmod(userServerPath.c_str(), 0777), 0); }},
        {"a link in its place",
         [&] {
             std::filesystem::remove_all(userServerPath);
             ASSERT_EQ(::symlink(victim.c_str(), userServerPath.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.prepare();
        // Forgetting earlier checks makes each case's directory be checked when it is opened.
        IACSessionFiles::forgetDirectories();
        IACService service;
        ASSERT_TRUE(service.start("quarn", 0));
        EXPECT_TRUE(impl()->sessionFile().isEmpty());
        EXPECT_NE(impl()->findDispatcher("IAC"), nullptr) << "the server itself still works";
        EXPECT_TRUE(std::filesystem::is_empty(victim));
        // With no session file, the name resolves to an empty address.
        EXPECT_EQ(IACSessionFiles::findAddress("quarn"), "");
        service.stop();
    }
    IACSessionFiles::forgetDirectories();
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST_F(IACServiceTest, TheBodyLimitIsAProperty)
{
    struct Case {
        const char* label;
        Pot value;
        std::size_t expected;
    };
    // -1 is not a valid size, so the default stays.
    const Case cases[] = {
        {"unset", Pot(), HTTPConnection::DefaultMaxBodyBytes},
        {"set", Pot(100), 100},
        {"not a size", Pot(-1), HTTPConnection::DefaultMaxBodyBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Properties().removeNamespace("http");
        if (!c.value.isNull())
            testsupport::setProperty("http", "maxBodyBytes", c.value);
        IACService service;
        ASSERT_TRUE(service.start("quarn", 0));
        EXPECT_EQ(impl()->server()->maxBodyBytes(), c.expected);
        // The property also sets the default for later connections, hence the reset at the end.
        EXPECT_EQ(HTTPConnection::defaultMaxBodyBytes(), c.expected) << "the calls made from now on too";
        service.stop();
    }
    Properties().removeNamespace("http");
    // Restores the default for every test that follows.
    HTTPConnection::setDefaultMaxBodyBytes(HTTPConnection::DefaultMaxBodyBytes);
}

} // namespace
} // namespace quarn
