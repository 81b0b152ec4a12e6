// Interpreter start-up and string sharing depend on the environment the
// process starts with, and the interpreter starts once per process: CTest
// runs this program once per environment, each run with its own filter.
#include "base/pot/ByteBuffer.h"
#include "base/pot/Pot.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotString.h"
#include "runtime/PythonRuntime.h"
#include "scripting/PythonInterpreter.h"

#include <Python.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quarn {
namespace {

std::vector<std::string> scriptSearchPath()
{
    PythonInterpreter python;
    Pot path = python.evaluate("__import__('sys').path");
    std::vector<std::string> entries;
    for (size_t i = 0; i < path.size(); ++i)
        entries.push_back(path.at(i).asString().str());
    return entries;
}

// The interpreter works: it evaluates, and the standard library (Base64
// included) is reachable.
void expectWorkingInterpreter()
{
    PythonInterpreter python;
    ASSERT_TRUE(python.initialize());
    EXPECT_EQ(python.evaluate("6 * 7").asInt(), 42);
    EXPECT_EQ(python.evaluate("__import__('traceback').__name__").asString(), "traceback");
    EXPECT_EQ(Pot(ByteBuffer("a", 1)).asString(), "YQ==\n");
}

void expectSearchPathStartsAt(const std::string& installation)
{
    const std::string home = installation + "/python";
    std::vector<std::string> path = scriptSearchPath();
    ASSERT_GE(path.size(), 4u);
    EXPECT_EQ(path[0], home);
    EXPECT_EQ(path[1], home + "/lib/python3.11");
    EXPECT_EQ(path[2], home + "/lib/python3.11/lib-dynload");
    EXPECT_EQ(path[3], installation + "/lib");
}

// Declared first: it must be the first to bring the interpreter up in its
// run.
TEST(StartWithArguments, FirstCallerSetsTheArgumentList)
{
    char program[] = "quarn-test-program";
    char option[] = "--flag";
    char* argv[] = {program, option, nullptr};
    PythonInterpreter python;
    ASSERT_TRUE(python.initialize(2, argv));
    Pot arguments = python.evaluate("__import__('sys').argv");
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments.at(0).asString(), "quarn-test-program");
    EXPECT_EQ(arguments.at(1).asString(), "--flag");
}

TEST(StartUnset, HomeIsThePythonFolderOfTheCurrentDirectory)
{
    if (std::getenv("QUARN_DIR4") != nullptr)
        GTEST_SKIP() << "run by CTest with QUARN_DIR4 unset";
    EXPECT_EQ(PythonRuntime::installationDirectory(), ".");
    EXPECT_EQ(PythonRuntime::home(), "./python");
    expectWorkingInterpreter();
    expectSearchPathStartsAt(".");
}

TEST(StartWithoutBundle, StandardLibraryStaysReachable)
{
    const char* directory = std::getenv("QUARN_DIR4");
    if (directory == nullptr || *directory == '\0')
        GTEST_SKIP() << "run by CTest with QUARN_DIR4 naming a folder without an interpreter";
    // A trailing separator does not change the installation directory.
    std::string installation(directory);
    while (installation.size() > 1 && installation.back() == '/')
        installation.pop_back();
    EXPECT_EQ(PythonRuntime::installationDirectory(), installation);
    expectWorkingInterpreter();
    expectSearchPathStartsAt(installation);
    // No bundle: the interpreter was given no home there.
    PythonInterpreter python;
    EXPECT_NE(python.evaluate("__import__('sys').prefix").asString(), installation + "/python");
}

TEST(Sharing, OnEqualTextsShareOneObject)
{
    if (std::getenv("QUARN_NO_STRING_SHARE") != nullptr)
        GTEST_SKIP() << "run by CTest with QUARN_NO_STRING_SHARE unset";
    Pot first("shared key text");
    Pot second("shared key text");
    EXPECT_EQ(first.pyObject(), second.pyObject());
    EXPECT_EQ(PotString("shared key text").pyObject(), first.pyObject());
}

TEST(Sharing, OffEqualTextsAreDistinctButEqual)
{
    if (std::getenv("QUARN_NO_STRING_SHARE") == nullptr)
        GTEST_SKIP() << "run by CTest with QUARN_NO_STRING_SHARE set";
    Pot first("unshared key text");
    Pot second("unshared key text");
    EXPECT_NE(first.pyObject(), second.pyObject());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.hash(), second.hash());
    // Empty text is the one shared empty string all the same.
    EXPECT_EQ(Pot("").pyObject(), Pot(PotKind::String).pyObject());
}

// Made (empty) before the interpreter starts, so it is destroyed only after
// the interpreter's end at process exit: its release must not touch it.
Pot s_destroyedAfterTheInterpreter;

TEST(Finalize, ValuesStillWorkAfterwards)
{
    PotArray list;
    list.append(Pot("element of a list freed late"));
    s_destroyedAfterTheInterpreter = list;
    Pot kept("kept across finalize");
    PythonInterpreter python;
    ASSERT_TRUE(python.initialize());
    python.finalize();
    Pot made(12);
    EXPECT_EQ(made.asInt() + kept.size(), 12u + 20u);
    Pot copy = kept;
    EXPECT_EQ(copy.asString(), "kept across finalize");
    // A value held by a static object goes after the interpreter's own end.
    static Pot s_heldUntilExit("held until the process ends");
    EXPECT_EQ(s_heldUntilExit.size(), 27u);
}

} // namespace
} // namespace quarn
