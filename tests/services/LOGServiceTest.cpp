/*
 * Tests the log service's routing. With no back ends, a line goes to stderr only when the "env"
 * property QUARN_LOG_STDERR enables it. Registered back ends receive lines instead of stderr, and
 * logging from inside a back end goes straight to stderr. After shutdown, lines are dropped.
 * Errors reported through the error manager are both logged and collected for the service. The
 * fixture restarts the service factory for each test and reinstalls the system properties
 * afterwards, because tests replace the "env" namespace.
 */
#include "services/log/LOGService.h"

#include "base/errors/ErrorList.h"
#include "base/object/Class.h"
#include "base/pot/PotDict.h"
#include "services/framework/AbstractInitServiceCommand.h"
#include "services/framework/SFErrorManager.h"
#include "services/framework/SFErrorObject.h"
#include "services/framework/SFServiceFactory.h"
#include "services/log/LOGServiceImpl.h"
#include "services/log/StderrLogger.h"
#include "services/properties/Properties.h"
#include "services/properties/SystemProperties.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn {

// Remembers what it is given; optionally logs again from inside.
class RecordingBackend : public LOGServiceBackend {
public:
    QUARN_OBJECT(RecordingBackend);

    static Ref<RecordingBackend> create(const char* name) { return adoptRef(new RecordingBackend(name)); }

    // Records each line as "LEVEL|category|message". With reenter set, it logs again at level + 1
    // under category "inner" while still inside this call.
    void log(int level, std::string_view category, std::string_view message) override
    {
        lines.push_back(std::string(levelName(level)) + "|" + std::string(category) + "|" + std::string(message));
        if (reenter)
            LOGService().log(level + 1, "inner", "again");
    }

    std::vector<std::string> lines;
    bool reenter = false;

protected:
    RecordingBackend() : LOGServiceBackend("Recording") {}
    explicit RecordingBackend(const char* name) : LOGServiceBackend(name) {}
};
// Registers the class with LOGServiceBackend as its base.
QUARN_REGISTER_CLASS(RecordingBackend, LOGServiceBackend);

namespace {

class LOGServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shutting down before running the init commands and starting again gives each test
        // freshly started services.
        SFServiceFactory::instance().shutdown();
        AbstractInitServiceCommand::executeAll();
        SFServiceFactory::instance().start();
    }
    void TearDown() override
    {
        SFServiceFactory::instance().shutdown();
        // Puts back the real environment properties that setLogStderr replaced.
        SystemProperties::install();
    }

    // Replaces the env namespace: set or leave out QUARN_LOG_STDERR.
    static void setLogStderr(const char* value)
    {
        // The whole namespace is replaced, so passing null leaves the key absent rather than
        // empty.
        PotDict env;
        if (value)
            env.set("QUARN_LOG_STDERR", value);
        Properties().setNamespace("env", env);
    }

    static std::string logged(int level, const char* category, const char* message)
    {
        // Captures stderr around exactly one log call, so the result is only that call's output.
        testing::internal::CaptureStderr();
        LOGService().log(level, category, message);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(LOGServiceTest, StderrRouteFollowsQUARN_LOG_STDERR)
{
    struct Case {
        const char* value; // nullptr: unset
        bool writes;
    };
    // "no" and "FALSE" still enable the route. Among these values, only unset, empty, "0" and
    // exact lowercase "false" turn it off.
    const Case cases[] = {
        {nullptr, false}, {"0", false},  {"false", false}, {"", false},
        {"1", true},      {"yes", true}, {"no", true},     {"FALSE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        setLogStderr(c.value);
        EXPECT_EQ(logged(2, "Error", "the text"), c.writes ? "ERROR (Error) the text\n" : "");
    }
}

TEST_F(LOGServiceTest, LineFormatAndLevelNames)
{
    setLogStderr("1");
    struct Case {
        int level;
        const char* category;
        const char* expected;
    };
    // The line format is "LEVEL (category) message", with the category part dropped entirely when
    // empty. Levels 0 to 2 are INFO, WARNING and ERROR; 3, 7 and -1 all print FATAL.
    const Case cases[] = {
        {0, "IAC", "INFO (IAC) server at 1\n"},      {1, "", "WARNINGserver at 1\n"},
        {2, "Error", "ERROR (Error) server at 1\n"}, {3, "", "FATALserver at 1\n"},
        {7, "x", "FATAL (x) server at 1\n"},         {-1, "", "FATALserver at 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(logged(c.level, c.category, "server at 1"), c.expected);
    }
}

TEST_F(LOGServiceTest, BackEndsReplaceTheStderrRoute)
{
    setLogStderr("1");
    // The cast assumes the handle's implementation is a LOGServiceImpl. Its back-end list can be
    // null, as the prototype test shows.
    auto* impl = static_cast<LOGServiceImpl*>(LOGService().implementation());
    ASSERT_NE(impl, nullptr);
    ASSERT_NE(impl->backends(), nullptr);
    Ref<RecordingBackend> one = RecordingBackend::create("one");
    Ref<RecordingBackend> two = RecordingBackend::create("two");
    EXPECT_TRUE(impl->backends()->add(one));
    EXPECT_TRUE(impl->backends()->add(two));
    // Back-end names must be unique, so a second "one" is refused.
    EXPECT_FALSE(impl->backends()->add(RecordingBackend::create("one"))); // same name

    // With back ends present, stderr gets nothing even though the environment enables it. Each
    // back end gets the line once.
    EXPECT_EQ(logged(1, "cat", "m"), "");
    EXPECT_EQ(one->lines, (std::vector<std::string>{"WARNING|cat|m"}));
    EXPECT_EQ(two->lines, (std::vector<std::string>{"WARNING|cat|m"}));
}

TEST_F(LOGServiceTest, LoggingFromInsideABackEndTakesTheDirectRoute)
{
    auto* impl = static_cast<LOGServiceImpl*>(LOGService().implementation());
    Ref<RecordingBackend> backend = RecordingBackend::create("loop");
    backend->reenter = true;
    impl->backends()->add(backend);

    // The inner call made while inside the back end bypasses the back ends and prints its level as
    // the bare number 3, not a level name.
    EXPECT_EQ(logged(2, "outer", "first"), "3 (inner) again\n");
    EXPECT_EQ(backend->lines, (std::vector<std::string>{"ERROR|outer|first"}));
    // The depth came back down: the next line reaches the back end again.
    backend->reenter = false;
    // With reenter off, the second line reaches the back end again, so the back end now holds two
    // lines and stderr stays empty.
    EXPECT_EQ(logged(0, "", "second"), "");
    EXPECT_EQ(backend->lines.size(), 2u);
}

TEST_F(LOGServiceTest, PrototypeHasNoBackEndsAndHandlesShareTheInstance)
{
    // The registered prototype is started but holds no back-end list. Every handle resolves to the
    // same implementation.
    SFBaseServiceImpl* prototype = SFServiceFactory::instance().findPrototype("LOG");
    ASSERT_NE(prototype, nullptr);
    EXPECT_TRUE(prototype->isStarted());
    EXPECT_EQ(static_cast<LOGServiceImpl*>(prototype)->backends(), nullptr);
    EXPECT_EQ(LOGService().implementation(), LOGService().implementation());
    EXPECT_EQ(LOGService().serviceName().str(), "LOG");
}

TEST_F(LOGServiceTest, AfterShutdownLinesAreDroppedSafely)
{
    setLogStderr("1");
    EXPECT_EQ(logged(0, "", "warm up"), "INFOwarm up\n");
    SFServiceFactory::instance().shutdown();
    // After shutdown, logging is silent even with the stderr route enabled.
    EXPECT_EQ(logged(2, "Error", "late"), "");
}

TEST_F(LOGServiceTest, ReportedErrorsAreCollectedAndLogged)
{
    setLogStderr("1");
    LOGService service;
    // makeError tags the error with the service name "LOG".
    Ref<SFErrorObject> error = service.makeError("disk full");
    EXPECT_EQ(error->message(), "disk full");
    EXPECT_EQ(error->serviceName().str(), "LOG");

    testing::internal::CaptureStderr();
    // Reporting the error through the error manager logs it at ERROR under category "Error".
    SFErrorManager::instance().report(*error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR (Error) disk full\n");

    // takeErrors hands the collected errors over and empties the list, so a second take finds
    // none.
    ErrorList taken = service.takeErrors();
    ASSERT_EQ(taken.count(), 1u);
    EXPECT_TRUE(taken.contains(error.get()));
    EXPECT_EQ(service.takeErrors().count(), 0u);
}

TEST(StderrLoggerTest, OneProcessWideInstance)
{
    // instance() always returns one object, and create() yields an object that isEqual counts as
    // the same logger.
    EXPECT_EQ(&StderrLogger::instance(), &StderrLogger::instance());
    EXPECT_EQ(StderrLogger::instance().name().str(), "StderrLogger");
    EXPECT_TRUE(StderrLogger::instance().isEqual(StderrLogger::create().get()));
}

} // namespace
} // namespace quarn
