/*
 * Checks XMLRPCCallView, a reader that accepts only calls of simple shape, against the full
 * XMLRPCPotReader. Small builders compose call documents, and one table lists documents together
 * with whether the view must accept them. For each accepted document, the view's whole call,
 * method name, params and array elements must equal what the full reader gives. For each refused
 * one, the view must hold no params. Two more tests cover the text of params, where entities are
 * decoded only inside string elements, and show that a refused read clears what an earlier read
 * left.
 */
#include "net/xmlrpc/XMLRPCCallView.h"

#include "../../base/format/PotTesting.h"
#include "base/pot/PotArray.h"
#include "net/xmlrpc/XMLRPCPotReader.h"

#include <string>

namespace quarn {
namespace {

using testsupport::isSameValue;

// Wraps params in a full methodCall document with a single-quoted declaration and newlines between
// elements.
std::string call(const std::string& method, const std::string& params)
{
    return "<?xml version='1.0'?>\n<methodCall>\n<methodName>" + method + "</methodName>\n<params>\n" + params
           + "</params>\n</methodCall>\n";
}

// Each param sits on its own lines, so the view must pass over newline text around values.
std::string param(const std::string& value)
{
    return "<param>\n" + value + "\n</param>\n";
}

// Builds an array value from elements already written as text.
std::string arrayOf(const std::string& values)
{
    return "<value><array><data>\n" + values + "</data></array></value>";
}

// The IDE's "CallAction" as its own encoder writes it.
std::string actionCall(const std::string& action, const std::string& argument)
{
    // Builds four params: the action name, a fixed string, an empty string, and an array holding
    // one string argument.
    return call("CallAction", param("<value><string>" + action + "</string></value>")
                                  + param("<value><string>|Quarn</string></value>")
                                  + param("<value><string></string></value>")
                                  + param(arrayOf("<value><string>" + argument + "</string></value>\n")));
}

// Joins times copies of text, which is how the rows reach the view's count limits.
std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(XMLRPCCallView, AgreesWithTheFullReaderOnEveryCallItTakes)
{
    struct Row {
        const char* label;
        std::string document;
        bool plain; // taken by the view
    };
    // The rows mark these limits. Fifteen scalar params plus one array of MaxValues elements are
    // accepted, while 17 params or MaxValues + 1 elements are refused. Structs, nested arrays,
    // attributes, comments, markup in the method name and a bare < in text are refused. Blanks, >
    // and plain text after the call are accepted.
    const Row rows[] = {
        {"the IDE's CallAction", actionCall("GetSelectedString", ""), true},
        {"no params element", "<?xml version=\"1.0\"?><methodCall><methodName>m</methodName></methodCall>", true},
        {"no declaration, empty params", "<methodCall><methodName>m</methodName><params></params></methodCall>", true},
        {"two declarations", "<?xml version='1.0'?><?other?><methodCall><methodName>m</methodName></methodCall>", true},
        {"typed scalars",
         call("m", param("<value><int>42</int></value>") + param("<value><i4> -3 </i4></value>")
                       + param("<value><boolean>1</boolean></value>") + param("<value><boolean>0</boolean></value>")
                       + param("<value><double>2.5</double></value>") + param("<value><string>s</string></value>")),
         true},
        {"numbers the C library reads in part",
         call("m", param("<value><int>12abc</int></value>") + param("<value><int>x</int></value>")
                       + param("<value><double>1e3x</double></value>") + param("<value><double></double></value>")
                       + param("<value><boolean>7</boolean></value>")),
         true},
        {"base64, valid and not",
         call("m", param("<value><base64>YWJj\n</base64></value>")
                       + param(arrayOf("<value><base64>!!</base64></value><value><int>1</int></value>"))),
         true},
        {"empty string and empty untyped value",
         call("m", param("<value><string></string></value>") + param("<value></value>")), true},
        {"entities in strings, not in untyped text",
         call("m", param("<value><string>a&lt;b&amp;c&gt;&amp;lt;&quot;</string></value>")
                       + param("<value> x &amp; y </value>")),
         true},
        {"entities in the method name", call(" a&amp;b&lt; ", ""), true},
        {"blanks around texts", call("\n m \t", param("<value><string>\t a b \r\n</string></value>")), true},
        {"a \">\" in texts", call("m>", param("<value>a>b</value>") + param("<value><string>></string></value>")),
         true},
        {"a \"<\" in a text", call("m", param("<value><string>a<b</string></value>")), false},
        {"arrays of scalars",
         call("m", param(arrayOf("")) + param(arrayOf("<value>u</value><value><int>3</int></value><value></value>"))),
         true},
        {"the most values the view holds",
         call("m", repeated(param("<value>p</value>"), 15)
                       + param(arrayOf(repeated("<value><int>1</int></value>", XMLRPCCallView::MaxValues)))),
         true},
        {"text between tags, where the reader passes over it",
         "junk<methodCall>x<methodName>m</methodName>y<params>z<param> <value> <int>4</int> </value> </param>"
         "</params></methodCall>trailing text",
         false},
        {"end tags of two slashes", call("m", param("<value><int>4<//int><//value>")), false},
        {"a blank in an end tag", call("m", param("<value><string>x</ string></value>")), false},
        {"a blank in a start tag", call("m", param("<value>< string>x</string></value>")), false},
        {"text before a typed element", call("m", param("<value>x<int>4</int></value>")), false},
        {"a declaration holding a tag's start", "<?a<b?><methodCall><methodName>m</methodName></methodCall>", false},
        {"text after the call", call("m", "") + "the end", true},
        {"a lone \"<\" after the call", call("m", "") + "a < b", false},
        {"one parameter too many", call("m", repeated(param("<value>p</value>"), 17)), false},
        {"one element too many", call("m", param(arrayOf(repeated("<value>e</value>", XMLRPCCallView::MaxValues + 1)))),
         false},
        {"a struct",
         call("m", param("<value><struct><member><name>a</name><value><int>1</int></value></member>"
                         "</struct></value>")),
         false},
        {"an array in an array", call("m", param(arrayOf(arrayOf("<value><int>1</int></value>")))), false},
        {"a struct argument of CallAction",
         call("CallAction", param("<value><string>ShowFileAt</string></value>")
                                + param(arrayOf("<value><struct><member><name>Line</name><value><int>3</int>"
                                                "</value></member></struct></value>"))),
         false},
        {"a value tag with an attribute", call("m", param("<value type=\"s\">abc</value>")), false},
        {"unknown elements in a value", call("m", param("<value><nil/><int>5</int></value>")), false},
        {"a tag after the call", call("m", "") + "<extra/>", false},
        {"a comment", "<!-- c --><methodCall><methodName>m</methodName></methodCall>", false},
        {"markup inside the method name", "<methodCall><methodName>a<b/>c</methodName></methodCall>", false},
        {"mismatched end tag", call("m", param("<value><int>4</i4></value>")), false},
        {"a param without a value", call("m", param("")), false},
        {"two scalars in one value", call("m", param("<value><int>1</int><int>2</int></value>")), false},
        {"a response", "<methodResponse><params><param><value>x</value></param></params></methodResponse>", false},
        {"a fault", "<methodResponse><fault><value><struct></struct></value></fault></methodResponse>", false},
        {"cut short", call("m", param("<value><int>4</int></value>")).substr(0, 70), false},
        {"empty document", "", false},
    };
    // One full reader serves every row, while a fresh view is made for each.
    XMLRPCPotReader reader;
    for (const Row& row : rows) {
        XMLRPCCallView view;
        // The accept-or-refuse answer must match the row, and a mismatch stops the test because
        // the checks below depend on it.
        ASSERT_EQ(view.read(row.document), row.plain) << row.label;
        if (!row.plain) {
            // A refused document leaves the view with no params.
            EXPECT_EQ(view.paramCount(), 0u) << row.label;
            continue;
        }
        const Pot full = reader.read(row.document.data(), row.document.size());
        // The view's whole call must match the reader's result before the params are compared one
        // by one.
        EXPECT_TRUE(isSameValue(view.call(), full)) << row.label;
        EXPECT_EQ(view.methodName(), full.at("MethodName").asString().view()) << row.label;
        // Each array's elements as the full reader counts them, one past the
        // end included.
        const Pot params = full.at("Params");
        ASSERT_EQ(view.paramCount(), params.size()) << row.label;
        for (std::size_t i = 0; i < view.paramCount(); ++i) {
            const XMLRPCCallView::Value& value = view.param(i);
            EXPECT_TRUE(isSameValue(view.valueOf(value), params.at(i))) << row.label << ", param " << i;
            // Only array params have elements to check.
            if (value.type != XMLRPCCallView::Type::Array)
                continue;
            for (std::size_t j = 0; j <= params.at(i).size(); ++j)
                EXPECT_TRUE(isSameValue(view.element(value, j), params.at(i).at(j)))
                    << row.label << ", param " << i << ", element " << j;
        }
    }
}

TEST(XMLRPCCallView, TextOfReplacesTheEntitiesOfStringsOnly)
{
    // Builds four params: a string with an entity, a plain string, an untyped value holding an
    // entity, and an int.
    const std::string document =
        call("m", param("<value><string>a&amp;b</string></value>") + param("<value><string>plain</string></value>")
                      + param("<value>a&amp;b</value>") + param("<value><int>7</int></value>"));
    XMLRPCCallView view;
    ASSERT_TRUE(view.read(document));
    std::string scratch;
    // A string element's entities are decoded, so a&amp;b reads as a&b.
    EXPECT_EQ(XMLRPCCallView::textOf(view.param(0), scratch), "a&b");
    EXPECT_EQ(XMLRPCCallView::textOf(view.param(1), scratch), "plain");
    // An untyped value counts as text but keeps its entities as written.
    EXPECT_EQ(XMLRPCCallView::textOf(view.param(2), scratch), "a&amp;b");
    EXPECT_TRUE(view.param(2).isText());
    // An int param is not text.
    EXPECT_FALSE(view.param(3).isText());
}

TEST(XMLRPCCallView, ARefusedDocumentLeavesNothingOfTheLastOne)
{
    XMLRPCCallView view;
    // A CallAction read first fills four params, so the refused read below has something to clear.
    ASSERT_TRUE(view.read(actionCall("GetSelectedString", "x")));
    EXPECT_EQ(view.paramCount(), 4u);
    EXPECT_FALSE(view.read(call("m", param("<value><struct></struct></value>"))));
    EXPECT_EQ(view.paramCount(), 0u);
    // After the refusal, the method name is empty as well.
    EXPECT_EQ(view.methodName(), "");
}

} // namespace
} // namespace quarn
