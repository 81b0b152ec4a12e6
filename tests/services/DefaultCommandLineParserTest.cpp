/*
 * Tests the default command-line parser with two extra options, port and session, that each take
 * one value. The parse helper prepends a program path, builds a fresh parser with those options,
 * removes the "args" properties namespace, parses, and records ok, outcome, message and result.
 * Failures must give the message with the hint line appended and install nothing. Help and version
 * end parsing with their own outcome, and a successful parse installs its result dictionary as the
 * "args" namespace. Further tests cover flag and two-value options, the registration tables, usage
 * text before parsing, and the quoted text form.
 */
#include "services/cmdline/DefaultCommandLineParser.h"

#include "base/pot/PotArray.h"
#include "services/properties/Properties.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Appended to every error message, but not to help or version output.
const char* const Hint = "\ntype quarnemacs -h for more information";

// The program's own two options on top of the built-in ones.
void addBridgeOptions(CommandLineParser& parser)
{
    // The arguments are: name, short form, long form, value count as a Pot, and the help line
    // shown in the usage text.
    ASSERT_TRUE(parser.addOption("port", "p", "port", Pot(1), "-p number  --port=number  specify port number"));
    ASSERT_TRUE(
        parser.addOption("session", "s", "session", Pot(1), "-s session id  --session=sessionId  specify session id"));
}

// The defaults describe a run that never parsed.
struct ParseRun {
    bool ok = false;
    DefaultCommandLineParser::Outcome outcome = DefaultCommandLineParser::Outcome::NotParsed;
    std::string message;
    Pot result;
};

ParseRun parse(std::vector<const char*> args, void (*extra)(CommandLineParser&) = nullptr)
{
    // argv[0] is a full path. The result's "program" entry and the usage text use only its last
    // component, "quarnemacs".
    std::vector<const char*> argv = {"/usr/local/bin/quarnemacs"};
    argv.insert(argv.end(), args.begin(), args.end());
    DefaultCommandLineParser parser;
    addBridgeOptions(parser);
    if (extra)
        extra(parser);
    // Removing the namespace first means the later null checks cannot be satisfied by what an
    // earlier run installed.
    Properties().removeNamespace("args");
    ParseRun run;
    run.ok = parser.parse(static_cast<int>(argv.size()), argv.data());
    run.message = parser.message().str();
    run.outcome = parser.outcome();
    run.result = parser.result();
    return run;
}

std::string text(const Pot& value)
{
    return value.asString().str();
}

TEST(DefaultCommandLineParserTest, Errors)
{
    struct Case {
        std::vector<const char*> args;
        std::string message; // without the hint line
    };
    // Long names appear in messages in quoted form, and short forms appear as typed. An empty long
    // name from "--" or "--=" shows as nil, the form quoted writes for a null value. Matching is
    // exact and case-sensitive, with no grouping of short options and no value glued to a short
    // option.
    const std::vector<Case> cases = {
        {{"--port"}, "wrong number of arguments for \"port\""},
        {{"-p"}, "wrong number of arguments for -p"},
        {{"a.c", "-s"}, "wrong number of arguments for -s"},
        {{"--help=1"}, "wrong number of arguments for \"help\""},
        {{"--a=b=c"}, "wrong number of arguments for \"a\""},
        {{"--"}, "unknown option nil"},
        {{"--="}, "unknown option nil"},
        {{"--nosuch"}, "unknown option \"nosuch\""},
        {{"-nosuch"}, "unknown option -nosuch"},
        {{"-x"}, "unknown option -x"},
        {{"-"}, "unknown option -"},
        {{"-hv"}, "unknown option -hv"},                       // no grouping
        {{"-s123"}, "unknown option -s123"},                   // no glued value
        {{"--por=1"}, "unknown option \"por\""},               // no abbreviation
        {{"-P", "1"}, "unknown option -P"},                    // case matters
        {{"--se\"x"}, "unknown option \"se\\\"x\""},           // quotes are escaped
        {{"--nosuch", "--help"}, "unknown option \"nosuch\""}, // the walk stops at the error
    };
    for (const Case& c : cases) {
        std::string label;
        for (const char* a : c.args)
            label += std::string(a) + " ";
        SCOPED_TRACE(label);
        ParseRun run = parse(c.args);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.outcome, DefaultCommandLineParser::Outcome::Failed);
        EXPECT_EQ(run.message, c.message + Hint);
        // A failed parse leaves the "args" namespace uninstalled.
        EXPECT_TRUE(Properties().getNamespace("args").isNull());
    }
}

TEST(DefaultCommandLineParserTest, HelpAndVersion)
{
    // Built-in options come first, then the added ones in registration order, each with its own
    // help string.
    const std::string usage = "usage: \"quarnemacs\" [OPTION]... [FILE]...\n"
                              "OPTION can be:\n"
                              "  -h,         --help            print this help message\n"
                              "  -v,         --version         display program version\n"
                              "  -p number  --port=number  specify port number\n"
                              "  -s session id  --session=sessionId  specify session id\n";
    const std::string version = "quarnemacs Version Apr 13 2001 20:10:26";
    struct Case {
        std::vector<const char*> args;
        std::string message;
    };
    // Long syntax also finds a short form ("--h"), and short syntax also finds a long one
    // ("-help"). A file argument before -v does not stop it. Help wins over version in either
    // order.
    const std::vector<Case> cases = {
        {{"--help"}, usage},   {{"-h"}, usage},          {{"--h"}, usage}, // long syntax finds the short form too
        {{"-help"}, usage},                                                // and short syntax the long form
        {{"-v"}, version},     {{"--version"}, version}, {{"a.c", "-v"}, version},
        {{"-v", "-h"}, usage}, // help wins over version
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        ParseRun run = parse(c.args);
        EXPECT_FALSE(run.ok);
        // Both help and version make parse return false; the outcome is what tells them apart.
        EXPECT_EQ(run.outcome, c.message == usage ? DefaultCommandLineParser::Outcome::HelpRequested
                                                  : DefaultCommandLineParser::Outcome::VersionRequested);
        EXPECT_EQ(run.message, c.message);
        EXPECT_TRUE(Properties().getNamespace("args").isNull());
    }
}

TEST(DefaultCommandLineParserTest, SuccessfulParses)
{
    struct Case {
        std::vector<const char*> args;
        const char* port; // nullptr: absent
        const char* session;
        std::vector<std::string> files;
    };
    // "--port==8000" still yields 8000. "-p -s" takes "-s" as the port value even though it looks
    // like an option. Empty arguments are kept as files, and a repeated option keeps its last
    // value.
    const std::vector<Case> cases = {
        {{}, nullptr, nullptr, {}},
        {{"--port=8000"}, "8000", nullptr, {}},
        {{"--port==8000"}, "8000", nullptr, {}},
        {{"-p", "-s"}, "-s", nullptr, {}},
        {{"--p=8000"}, "8000", nullptr, {}},
        {{"-port", "8000"}, "8000", nullptr, {}},
        {{"-s", "S1", "a.c", "", "b.c"}, nullptr, "S1", {"a.c", "", "b.c"}},
        {{"x", "--session=abc", "-p", "1"}, "1", "abc", {"x"}},
        {{"-p", "1", "-p", "2"}, "2", nullptr, {}}, // the last one wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        ParseRun run = parse(c.args);
        ASSERT_TRUE(run.ok) << run.message;
        EXPECT_EQ(run.outcome, DefaultCommandLineParser::Outcome::Parsed);
        EXPECT_EQ(run.message, "");
        EXPECT_EQ(text(run.result.at("program")), "quarnemacs");
        EXPECT_EQ(run.result.hasKey("port"), c.port != nullptr);
        if (c.port) {
            // Values stay strings even when they look like numbers.
            EXPECT_EQ(run.result.at("port").kind(), PotKind::String); // never converted
            EXPECT_EQ(text(run.result.at("port")), c.port);
        }
        EXPECT_EQ(run.result.hasKey("session"), c.session != nullptr);
        if (c.session) {
            EXPECT_EQ(text(run.result.at("session")), c.session);
        }
        // Non-option arguments are collected in order under "args" and form an Array even when
        // there are none.
        Pot files = run.result.at("args");
        ASSERT_EQ(files.kind(), PotKind::Array);
        ASSERT_EQ(files.size(), c.files.size());
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(text(files.at(i)), c.files[i]);

        // Installed as the namespace "args", the very dictionary.
        Properties properties;
        // Properties reads the same dictionary through "args::key" paths, with the default
        // returned for a key the parse left out.
        EXPECT_EQ(text(properties.getText("args::program")), "quarnemacs");
        EXPECT_EQ(text(properties.getText("args::port", "none")), c.port ? c.port : "none");
    }
}

TEST(DefaultCommandLineParserTest, FlagsAndMultipleArguments)
{
    // A count of 0 makes a flag stored as Bool true. A count of 2 stores the next two arguments as
    // an Array, taken even when one starts with '-', as with "-24".
    auto extra = [](CommandLineParser& parser) {
        ASSERT_TRUE(parser.addOption("verbose", "V", "verbose", Pot(0), "-V verbose"));
        ASSERT_TRUE(parser.addOption("geometry", "g", "geometry", Pot(2), "-g w h"));
    };
    ParseRun run = parse({"-V", "-g", "80", "-24", "f"}, extra);
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_EQ(run.result.at("verbose").kind(), PotKind::Bool);
    EXPECT_TRUE(run.result.at("verbose").asBool());
    Pot geometry = run.result.at("geometry");
    ASSERT_EQ(geometry.kind(), PotKind::Array);
    ASSERT_EQ(geometry.size(), 2u);
    EXPECT_EQ(text(geometry.at(0)), "80");
    EXPECT_EQ(text(geometry.at(1)), "-24");
    EXPECT_EQ(text(run.result.at("args").at(0)), "f");

    // A flag given a value and a two-value option given one are both wrong-count errors.
    ParseRun flagWithValue = parse({"--verbose=1"}, extra);
    EXPECT_EQ(flagWithValue.message, std::string("wrong number of arguments for \"verbose\"") + Hint);
    ParseRun tooFew = parse({"-g", "80"}, extra);
    EXPECT_EQ(tooFew.message, std::string("wrong number of arguments for -g") + Hint);
    // A long form cannot carry two values.
    ParseRun longTwo = parse({"--geometry=80"}, extra);
    EXPECT_FALSE(longTwo.ok);
}

TEST(DefaultCommandLineParserTest, Registration)
{
    DefaultCommandLineParser parser;
    // "help" is built in. A duplicate name is refused, and none of its forms are entered, so "x"
    // stays out of the short table.
    EXPECT_FALSE(parser.addOption("help", "x", "xx", Pot(0), "dup"));
    EXPECT_FALSE(parser.tables().at("shortnames").hasKey("x"));
    // A new name can still take over an existing short form such as "h".
    EXPECT_TRUE(parser.addOption("other", "h", "", Pot(0), "takes -h"));
    // The later record wins for a form registered twice; an empty form is
    // not entered at all.
    EXPECT_EQ(text(parser.tables().at("shortnames").at("h").at("name")), "other");
    EXPECT_FALSE(parser.tables().at("longnames").hasKey(""));
    EXPECT_EQ(text(parser.tables().at("longnames").at("help").at("name")), "help");
    // The "flags" table is keyed by option name and holds each option's value count and help text.
    Pot record = parser.tables().at("flags").at("other");
    EXPECT_EQ(record.at("argc").asInt(), 0);
    EXPECT_EQ(text(record.at("help")), "takes -h");
    EXPECT_EQ(parser.message().str(), "");
}

TEST(DefaultCommandLineParserTest, UsageBeforeParseShowsNil)
{
    DefaultCommandLineParser parser;
    // Before a parse the program name is unknown, so it is written as quoted null, "nil".
    EXPECT_EQ(parser.usageText().str(), "usage: nil [OPTION]... [FILE]...\n"
                                        "OPTION can be:\n"
                                        "  -h,         --help            print this help message\n"
                                        "  -v,         --version         display program version\n");

    // The base parser accepts zero arguments with a null argv.
    CommandLineParser bare;
    EXPECT_TRUE(bare.parse(0, nullptr));
}

TEST(DefaultCommandLineParserTest, QuotedWritesTheValueTextForm)
{
    struct Case {
        Pot value;
        const char* expected;
    };
    // Strings go in double quotes. A double quote and a backslash each get a backslash, and a
    // newline is preceded by one. Worked example: a\\b, with two backslashes, becomes "a\\\\b"
    // with four. Null gives nil.
    const Case cases[] = {
        {Pot(), "nil"},
        {Pot("port"), "\"port\""},
        {Pot(""), "\"\""},
        {Pot("a\"b"), "\"a\\\"b\""},
        {Pot("a\nb"), "\"a\\\nb\""},
        {Pot("a\\\\b"), "\"a\\\\\\\\b\""},
        {Pot("a\\"), "\"a\\\\\""},
        {Pot("a\\nb"), "\"a\\nb\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(DefaultCommandLineParser::quoted(c.value).str(), c.expected);
    }
}

} // namespace
} // namespace quarn
