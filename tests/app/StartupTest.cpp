/*
 * Checks Startup's command-line stage. registerOptions adds the bridge's options once and returns
 * false on a second call. parseCommandLine returns false when the parser has something to show,
 * for a version request as well as an unknown option. showParserMessage sends the version text to
 * stdout and errors to stderr. A successful parse prints nothing and stores the parsed options as
 * properties under "args::".
 */
#include "app/startup/Startup.h"

#include "services/cmdline/DefaultCommandLineParser.h"
#include "services/properties/Properties.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(StartupTest, RegistersTheBridgeOptionsOnce)
{
    Startup startup;
    EXPECT_TRUE(startup.registerOptions());
    EXPECT_FALSE(startup.registerOptions());
    // The parser's tables keep flags under their long name; "argc" 1 means the port option takes
    // one argument.
    Pot flags = startup.parser().tables().at("flags");
    EXPECT_EQ(flags.at("port").at("argc").asInt(), 1);
    EXPECT_EQ(flags.at("session").at("help").asString().str(),
              "-s session id  --session=sessionId  specify session id");
}

TEST(StartupTest, ParserMessagesGoToTheRightStream)
{
    struct Case {
        std::vector<const char*> argv;
        bool toStdout;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{"quarnemacs", "-v"}, true, "quarnemacs Version Apr 13 2001 20:10:26\n"},
        {{"quarnemacs", "-x"}, false, "unknown option -x\ntype quarnemacs -h for more information\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[1]);
        Startup startup;
        startup.registerOptions();
        // parseCommandLine takes char**, so the string literals are passed through a vector of
        // non-const pointers.
        std::vector<char*> argv;
        for (const char* a : c.argv)
            argv.push_back(const_cast<char*>(a));
        // Both cases stop the start-up, even the version request.
        EXPECT_FALSE(startup.parseCommandLine(static_cast<int>(argv.size()), argv.data()));
        // Both streams are captured only around showParserMessage, so the checks see exactly what
        // it printed and nothing from parsing.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        startup.showParserMessage();
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.toStdout ? out : err, c.expected);
        EXPECT_EQ(c.toStdout ? err : out, "");
    }
}

TEST(StartupTest, SuccessfulParseShowsNothingAndInstallsArgs)
{
    Startup startup;
    startup.registerOptions();
    char program[] = "/bin/quarnemacs";
    char option[] = "--session=S9";
    char* argv[] = {program, option};
    ASSERT_TRUE(startup.parseCommandLine(2, argv));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    startup.showParserMessage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The value of "--session=S9" is stored under "args::session".
    EXPECT_EQ(Properties().getText("args::session").str(), "S9");
}

} // namespace
} // namespace quarn
