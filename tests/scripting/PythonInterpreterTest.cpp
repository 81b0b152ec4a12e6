/*
 * Tests the embedded script interpreter wrapper. It evaluates and executes script text, calls
 * functions by module and name, and moves values between Pot and script objects in both
 * directions. Each test starts from the fixture, whose SetUp has already started the interpreter.
 * Failures are checked through errorText, which returns the pending error and clears it. The file
 * also checks the text that callText and scriptLiteral write, and how PythonInterpreterError joins
 * its lines into one message.
 */
#include "scripting/PythonInterpreter.h"
#include "base/errors/ErrorObject.h"
#include "base/pot/Pot.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrameRegistry.h"
#include "base/pot/PotString.h"
#include "scripting/PythonInterpreterError.h"

#include <Python.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace quarn {
namespace {

// Taking the error also clears it. When nothing is pending, the message is "PythonInterpreter: No
// error.", which several tests use to prove the error was cleared.
std::string pendingMessage(PythonInterpreter& python)
{
    return python.errorText()->message();
}

class PythonInterpreterTest : public ::testing::Test {
protected:
    // The ASSERT stops the test if start-up fails, so no test body runs against an interpreter
    // that never started.
    void SetUp() override { ASSERT_TRUE(m_python.initialize()); }
    PythonInterpreter m_python;
};

TEST_F(PythonInterpreterTest, EvaluatesExpressionsToValues)
{
    // Each case holds a script expression, the Pot kind it must convert to, and the text asString
    // gives for it.
    struct Case {
        const char* expression;
        PotKind kind;
        const char* text;
    };
    // Worked example for the 2 ** 40 case: 2^40 has all 32 low bits zero, so the value plus 7
    // keeps 7. Lists and tuples both convert to Array, and a dict converts to Dict; their asString
    // gives the placeholders "_array_" and "_dict_". A function object converts to Null.
    const Case cases[] = {
        {"1 + 2", PotKind::Int, "3"},
        {"2 ** 40 + 7", PotKind::Int, "7"}, // beyond 32 bits: the low bits
        {"1.5 * 2", PotKind::Double, "3.0"},
        {"'ab' * 2", PotKind::String, "abab"},
        {"[1, 'x']", PotKind::Array, "_array_"},
        {"(1, 2)", PotKind::Array, "_array_"},
        {"{'a': 1}", PotKind::Dict, "_dict_"},
        {"True", PotKind::Bool, "true"},
        {"1 == 2", PotKind::Bool, "false"},
        {"None", PotKind::Null, ""},
        {"len", PotKind::Null, ""},                     // no value kind claims a function
        {"'\\u20ac'", PotKind::String, "\xe2\x82\xac"}, // a wide string reads as UTF-8
    };
    for (const Case& c : cases) {
        // Failures are labelled with the expression, so a failing case can be found in the table.
        SCOPED_TRACE(c.expression);
        Pot value = m_python.evaluate(c.expression);
        EXPECT_EQ(value.kind(), c.kind);
        EXPECT_EQ(value.asString(), c.text);
    }
}

TEST_F(PythonInterpreterTest, StringsCrossByteExact)
{
    // The explicit length of 11 keeps the embedded NUL. The other bytes cover the quote,
    // backslash, double quote, newline, DEL and bytes above 0x7f, which are the cases that text
    // escaping and conversion could change.
    const std::string bytes("a\0\x01'\\\"\n\x7f\x80\xe9\xff", 11);
    ASSERT_TRUE(m_python.execute("def echo(x):\n    return x\n"
                                 "def length(x):\n    return len(x)\n"));
    // A direct call hands the Pot over as an object. The length check of 11 shows the script sees
    // every byte and does not stop at the NUL.
    Pot direct = m_python.call("__main__", "echo", Pot(bytes));
    EXPECT_EQ(direct.asString().view(), bytes);
    EXPECT_EQ(m_python.call("__main__", "length", Pot(bytes)).asInt(), 11);

    // Through the text of a call: every byte is escaped as needed.
    Pot viaText = m_python.callExpression("echo", PotArray::of({Pot(bytes)}));
    // callExpression writes the arguments as literal text and evaluates it, so this checks that
    // scriptLiteral escaping round-trips every one of the 11 bytes.
    EXPECT_EQ(viaText.asString().view(), bytes);

    // A string the script builds is a string of the same bytes.
    Pot built = m_python.evaluate("'a' + chr(0) + chr(233)");
    EXPECT_EQ(built.kind(), PotKind::String);
    EXPECT_EQ(built.asString().view(), std::string_view("a\0\xe9", 3));
    // Pot equality compares string content, so a script-built string equals a Pot made from the
    // same three bytes.
    EXPECT_EQ(built, Pot(std::string_view("a\0\xe9", 3)));
}

TEST_F(PythonInterpreterTest, SyntaxErrorGivesNullAndAFormattedError)
{
    // The expression "1 +" is incomplete, so evaluating it fails to parse and yields null instead
    // of a value.
    Pot value = m_python.evaluate("1 +");
    EXPECT_TRUE(value.isNull());
    Ref<ErrorObject> error = m_python.errorText();
    std::string message = error->message();
    // Calling rfind with position 0 can only match at the start, so a result of 0 means the
    // message begins with the prefix.
    EXPECT_EQ(message.rfind("PythonInterpreter: ", 0), 0u) << message;
    EXPECT_NE(message.find("SyntaxError"), std::string::npos) << message;
    // The cast assumes a script failure is reported as a PythonInterpreterError. Its lines() are
    // the formatted error lines as an Array, and message() is built from them.
    auto* python = static_cast<PythonInterpreterError*>(error.get());
    EXPECT_EQ(python->lines().kind(), PotKind::Array);
    EXPECT_GT(python->lines().size(), 0u);

    // Taking the error cleared it.
    EXPECT_EQ(pendingMessage(m_python), "PythonInterpreter: No error.");
}

TEST_F(PythonInterpreterTest, ExecuteReportsExceptions)
{
    // execute returns true when the code runs. The assignment goes into the shared main namespace,
    // so evaluate can read the variable afterwards.
    EXPECT_TRUE(m_python.execute("x_from_test = 41 + 1"));
    EXPECT_EQ(m_python.evaluate("x_from_test").asInt(), 42);
    // A raised exception makes execute return false. The exception type and text are left in the
    // pending message.
    EXPECT_FALSE(m_python.execute("raise ValueError('boom')"));
    std::string message = pendingMessage(m_python);
    EXPECT_NE(message.find("ValueError: boom"), std::string::npos) << message;
    // The next operation clears an error that nobody took.
    EXPECT_FALSE(m_python.execute("raise KeyError('left')"));
    // The KeyError above was never taken. This successful run clears it, so the check below sees
    // no error.
    EXPECT_TRUE(m_python.execute("pass"));
    EXPECT_EQ(pendingMessage(m_python), "PythonInterpreter: No error.");
}

TEST_F(PythonInterpreterTest, CallTextWritesScriptLiterals)
{
    // Arguments are joined by commas with no spaces, and strings are written in single quotes.
    EXPECT_EQ(PythonInterpreter::callText("f", PotArray::of({Pot(1), Pot("a")})), "f(1,'a')");
    PotDict dict;
    dict.set(Pot("k"), Pot(2.5));
    PotArray nested = PotArray::of({Pot(3), Pot("it's")});
    // Worked escapes: a quote and a backslash get a backslash, while the newline, NUL and 0xe9
    // become \xNN hex escapes. Infinity has no bare literal, so it is written as float('inf').
    // Nested arrays and dicts are written recursively with the same rules.
    const std::pair<Pot, const char*> literals[] = {
        {Pot(-4), "-4"},
        {Pot("a'b\\c\n"), "'a\\'b\\\\c\\x0a'"},
        {Pot(std::string_view("\0\xe9", 2)), "'\\x00\\xe9'"},
        {nested, "[3,'it\\'s']"},
        {dict, "{'k':2.5}"},
        {Pot(true), "True"},
        {Pot(false), "False"},
        {Pot(), "None"},
        {Pot(1.0 / 0.0), "float('inf')"},
    };
    for (const auto& [value, literal] : literals)
        EXPECT_EQ(PythonInterpreter::scriptLiteral(value), literal);
    // A null argument list gives an empty call.
    EXPECT_EQ(PythonInterpreter::callText("g", Pot()), "g()");
}

TEST_F(PythonInterpreterTest, CallExpressionEvaluatesTheCall)
{
    // describe formats all five arguments into one string, so a single result shows how each kind
    // arrived in the script.
    ASSERT_TRUE(m_python.execute("def describe(n, s, d, flag, nothing):\n"
                                 "    return '%d:%s:%s:%s:%s' % (n, s, sorted(d.items()), flag, nothing)\n"));
    PotDict dict;
    dict.set(Pot("a"), Pot(1));
    Pot result = m_python.callExpression("describe", PotArray::of({Pot(7), Pot("x y"), dict, Pot(false), Pot()}));
    EXPECT_EQ(result.asString(), "7:x y:[('a', 1)]:False:None");
    // An empty or null function name yields null instead of evaluating anything.
    EXPECT_TRUE(m_python.callExpression("", PotArray::of({Pot(1)})).isNull());
    EXPECT_TRUE(m_python.callExpression(nullptr, PotArray::of({Pot(1)})).isNull());
}

TEST_F(PythonInterpreterTest, CallFormsAndMissingFunctions)
{
    ASSERT_TRUE(m_python.execute("def none_args():\n    return 'none'\n"
                                 "def one_arg(x):\n    return [x]\n"
                                 "def two_args(a, b):\n    return a - b\n"));
    // Without an argument, the function is called with no parameters.
    EXPECT_EQ(m_python.call("__main__", "none_args").asString(), "none");
    // A Pot holding an array is passed as one argument: one_arg receives the list [1, 2] and wraps
    // it, giving size 1 outside and size 2 inside.
    Pot wrapped = m_python.call("__main__", "one_arg", Pot(PotArray::of({Pot(1), Pot(2)})));
    EXPECT_EQ(wrapped.size(), 1u);
    EXPECT_EQ(wrapped.at(0).size(), 2u);
    // A bare PotArray is spread into positional arguments, so two_args gets 10 and 3 and returns
    // 7.
    EXPECT_EQ(m_python.call("__main__", "two_args", PotArray::of({Pot(10), Pot(3)})).asInt(), 7);
    // A module that must be imported first; its unsigned result reads as 32 bits.
    Pot crc = m_python.call("binascii", "crc32", Pot::adopt(PyBytes_FromString("A")));
    // binascii is not loaded in __main__, so call must import the module. Pot::adopt takes over
    // the reference to the new bytes object.
    EXPECT_EQ(crc.kind(), PotKind::Int);
    // crc32 of "A" is 0xd3d99e8b, which is above INT32_MAX, so asInt gives its two's-complement
    // negative 32-bit value.
    EXPECT_EQ(crc.asInt(), static_cast<int32_t>(0xd3d99e8bu));

    // A missing function in a loaded module gives null and leaves an AttributeError pending.
    EXPECT_TRUE(m_python.call("__main__", "no_such_function").isNull());
    EXPECT_NE(pendingMessage(m_python).find("AttributeError"), std::string::npos);
    // A module that cannot be imported gives null and leaves a ModuleNotFoundError pending.
    EXPECT_TRUE(m_python.call("no_such_module_here", "f").isNull());
    EXPECT_NE(pendingMessage(m_python).find("ModuleNotFoundError"), std::string::npos);
    // A call that raises gives null with the error pending.
    EXPECT_TRUE(m_python.call("__main__", "two_args", PotArray::of({Pot(1)})).isNull());
    EXPECT_NE(pendingMessage(m_python).find("TypeError"), std::string::npos);
}

TEST_F(PythonInterpreterTest, CallWithTupleTakesTheTuple)
{
    ASSERT_TRUE(m_python.execute("def pair(a, b):\n    return (b, a)\n"));
    Pot result;
    // "(is)" builds a tuple of an int and a string. The call reports success as a bool and writes
    // the returned object into result.
    EXPECT_TRUE(m_python.callWithTuple("__main__", "pair", Py_BuildValue("(is)", 1, "z"), result));
    EXPECT_EQ(result.at(0).asString(), "z");
    EXPECT_EQ(result.at(1).asInt(), 1);
    // With too few arguments, the call returns false and result is reset to null, not left holding
    // the earlier pair.
    EXPECT_FALSE(m_python.callWithTuple("__main__", "pair", Py_BuildValue("(i)", 1), result));
    EXPECT_TRUE(result.isNull());
    // Takes and discards the pending TypeError.
    m_python.errorText();
}

TEST_F(PythonInterpreterTest, ErrorAndProxyCannotCrossIntoScripts)
{
    // Error-kind Pots and proxies have no script counterpart.
    const Pot values[] = {Pot(PotKind::Error), Pot::makeProxy(nullptr, false)};
    for (const Pot& value : values) {
        // toPy returns nullptr and leaves a RuntimeError pending, which the next line reads and
        // clears.
        EXPECT_EQ(PythonInterpreter::toPy(value), nullptr);
        std::string message = pendingMessage(m_python);
        EXPECT_NE(message.find("RuntimeError: Internal in PythonInterpreter::PotToPy"), std::string::npos) << message;
    }
    ASSERT_TRUE(m_python.execute("def take(x):\n    return 1\n"));
    // The same conversion failure occurs when an argument is converted for a call: the call gives
    // null and the function is never run.
    EXPECT_TRUE(m_python.call("__main__", "take", Pot(PotKind::Error)).isNull());
    EXPECT_NE(pendingMessage(m_python).find("Internal in PythonInterpreter::PotToPy"), std::string::npos);
}

TEST_F(PythonInterpreterTest, ValuesCrossAsTheirOwnObjects)
{
    PotArray list = PotArray::of({Pot(1)});
    // An array crosses as its own backing object, with the same pointer. The test treats the
    // result as a new reference, so it releases it.
    PyObject* object = PythonInterpreter::toPy(list);
    EXPECT_EQ(object, list.pyObject());
    Py_DECREF(object);
    PyObject* none = PythonInterpreter::toPy(Pot());
    // None and False map to the interpreter's singletons, and each reference toPy returns is
    // released the same way.
    EXPECT_EQ(none, Py_None);
    Py_DECREF(none);
    PyObject* falseObject = PythonInterpreter::toPy(Pot(false));
    EXPECT_EQ(falseObject, Py_False);
    Py_DECREF(falseObject);
}

TEST_F(PythonInterpreterTest, ScriptFramesRecordTheirSlots)
{
    // A dict whose '_frame_' key names a type converts to a Frame of that type. The frame registry
    // then lists "a" only, not the key "b" whose value is None.
    Pot frame = m_python.evaluate("{'_frame_': 'ScriptMadeRecord', 'a': 1, 'b': None}");
    EXPECT_EQ(frame.kind(), PotKind::Frame);
    EXPECT_EQ(frame.typeName().asString(), "ScriptMadeRecord");
    Pot keys = PotFrameRegistry::keysOf(Pot("ScriptMadeRecord"));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.at(0).asString(), "a");
}

TEST_F(PythonInterpreterTest, RunsScriptFiles)
{
    char path[] = "/tmp/quarn-script-XXXXXX";
    // mkstemp replaces the XXXXXX with a unique name and creates the file. The descriptor is
    // closed because the ofstream reopens the file by path.
    int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    {
        std::ofstream script(path, std::ios::binary);
        script << "ran_from_file = 'yes'\n";
    }
    // runFile gives null after a successful run, so success is checked by reading the variable the
    // script set.
    EXPECT_TRUE(m_python.runFile(path).isNull());
    EXPECT_EQ(m_python.evaluate("ran_from_file").asString(), "yes");
    std::remove(path);
    // A missing file also gives null, so the return value cannot tell a run from a missing file.
    EXPECT_TRUE(m_python.runFile(path).isNull()); // gone: null all the same
}

TEST_F(PythonInterpreterTest, SecondInitializeOnlyClearsThePendingError)
{
    // Leaves a ValueError pending in the already started interpreter.
    EXPECT_FALSE(m_python.execute("raise ValueError('pending')"));
    char name[] = "ignored-program";
    char* argv[] = {name, nullptr};
    // A second, temporary instance with its own arguments still initializes successfully. The
    // pending error is shared, and this call clears it.
    EXPECT_TRUE(PythonInterpreter().initialize(1, argv));
    EXPECT_EQ(pendingMessage(m_python), "PythonInterpreter: No error.");
}

TEST(PythonInterpreterErrorTest, MessageJoinsTheLines)
{
    PotArray lines;
    lines.append(Pot("first\n"));
    lines.append(Pot("second\n"));
    // create with an array concatenates the lines as given after the "PythonInterpreter: " prefix.
    // create with a single string uses it directly.
    Ref<PythonInterpreterError> error = PythonInterpreterError::create(lines);
    EXPECT_EQ(error->message(), "PythonInterpreter: first\nsecond\n");
    EXPECT_EQ(PythonInterpreterError::create(Pot("single"))->message(), "PythonInterpreter: single");
    // The clone carries the same message and counts as the same error. Its shortText is the
    // message with an "E" in front.
    Ref<ErrorObject> copy = error->cloneError();
    EXPECT_EQ(copy->message(), error->message());
    EXPECT_TRUE(copy->sameError(*error));
    EXPECT_EQ(copy->shortText(), "EPythonInterpreter: first\nsecond\n");
}

} // namespace
} // namespace quarn
