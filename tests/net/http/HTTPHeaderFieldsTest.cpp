#include "net/http/HTTPHeaderFields.h"

#include "net/http/HTTPConnection.h"
#include "net/http/HTTPHeadText.h"
#include "net/http/HTTPMessage.h"
#include "net/http/HTTPRequest.h"

#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"
#include "base/regex/RExp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace std::string_literals;

// The dictionary the head text rules make of a head, pair by pair in order,
// as text ("key=value;"), so that order and values are both compared.
std::string pairsOf(const Pot& dict)
{
    std::string text;
    PotDict pairs(dict);
    std::size_t cursor = 0;
    Pot key;
    Pot value;
    while (pairs.next(cursor, key, value)) {
        text += key.asString().str() + "=" + value.asString().str();
        text += value.kind() == PotKind::Int ? "#;" : ";";
    }
    return text;
}

std::string referencePairs(std::string_view head)
{
    Pot dict = PotDict();
    HTTPHeadText::parse(head, dict);
    return pairsOf(dict);
}

TEST(HTTPHeaderFieldsTest, TableMakesTheDictionaryOfTheHeadTextRules)
{
    const std::vector<std::string> heads = {
        "POST /RPC2 HTTP/1.0\r\nHost: h\r\nContent-Length: 12\r\n",
        "HTTP/1.0 404 Not Found\r\nServer: S/1\r\n",
        "HTTP/1.1 20x\r\n",
        // Duplicates: the later value replaces the earlier where it stands.
        "GET / HTTP/1.0\r\nX-A: 1\r\nX-B: 2\r\nx-a: 3\r\n",
        // Folded lines, a fold with nothing before it, lines without a colon.
        "GET / HTTP/1.0\r\n folded first\r\nX-A: one\r\n\ttwo\r\n three\r\nno colon\r\nX-B:  spaced  \r\n",
        // Bare CR and LF end lines too; blanks around names are trimmed.
        "GET /x HTTP/1.0\rA: 1\nB : 2\r\n\r\n C\r\n",
        // A NUL ends a name as a C string does; values keep theirs.
        "GET / HTTP/1.0\r\nAb\0cd: v\0w\r\n:empty name\r\n"s,
        "   \r\nHost: only blanks on the start line\r\n",
        "GET\r\n",
        "",
    };
    for (const std::string& head : heads) {
        HTTPHeaderFields fields;
        fields.parse(head);
        EXPECT_EQ(pairsOf(fields.dictionary()), referencePairs(head)) << head;
    }
}

TEST(HTTPHeaderFieldsTest, NamesAreFoundExactlyOrIgnoringCaseTheLastOneSetWinning)
{
    HTTPHeaderFields fields;
    fields.parse("POST / HTTP/1.0\r\nContent-Length: 7\r\nCONTENT-TYPE: a\r\ncontent-type: b\r\n");
    ASSERT_NE(fields.find("content-length"), nullptr);
    EXPECT_EQ(fields.find("Content-Length"), nullptr) << "names are stored in lower case and found exactly";
    EXPECT_EQ(fields.intOf("content-length"), 7);
    EXPECT_EQ(fields.at("content-type"), Pot("b"));
    EXPECT_EQ(fields.size(), 5u) << "a repeated name keeps one field";

    // Set by hand, names keep their case; a search ignoring it finds the
    // last field whose name matches.
    fields.setText("X-Token", "first");
    fields.setText("x-token", "second");
    ASSERT_NE(fields.findIgnoringCase("X-TOKEN"), nullptr);
    EXPECT_EQ(fields.textOf(*fields.findIgnoringCase("X-TOKEN")), "second");
    EXPECT_EQ(fields.textOf(*fields.findIgnoringCase("content-TYPE")), "b");
    EXPECT_EQ(fields.findIgnoringCase("x-tokens"), nullptr);
}

TEST(HTTPHeaderFieldsTest, ValuesReadAsTheDictionaryValuesRead)
{
    HTTPHeaderFields fields;
    fields.parse("HTTP/1.0 200 OK\r\ncontent-length:  +42xyz\r\nbig: 99999999999\r\nneg: -99999999999\r\n");
    for (std::string_view name : {"StatusCode", "content-length", "big", "neg", "ReasonPhrase", "absent"}) {
        std::string held;
        EXPECT_EQ(fields.intOf(name), fields.at(name).asInt()) << name;
        EXPECT_EQ(fields.stringOf(name, held), fields.at(name).asString().view()) << name;
    }
    EXPECT_EQ(fields.at("StatusCode").kind(), PotKind::Int);

    fields.set("flag", Pot(true));
    fields.set("big", Pot());
    EXPECT_EQ(fields.at("flag").kind(), PotKind::Bool);
    EXPECT_FALSE(fields.hasKey("big")) << "a null value removes the field";
}

TEST(HTTPHeaderFieldsTest, DictionaryOfAMessageIsMadeOnRequestAndFollowsChanges)
{
    HTTPHeaderFields fields;
    fields.parse("POST /RPC2 HTTP/1.0\r\nUser-Agent: A/1\r\n");
    HTTPRequest request(std::move(fields), std::string("body"));
    std::string_view agent;
    ASSERT_TRUE(request.textHeader("user-agent", agent));
    EXPECT_EQ(agent, "A/1");

    const Pot& headers = request.headers();
    EXPECT_EQ(headers.at("URI"), Pot("/RPC2"));
    request.setHeaderText("user-agent", "B/2");
    request.setHeaderInt("content-length", 4);
    EXPECT_EQ(headers.at("user-agent"), Pot("B/2")) << "the dictionary given out follows later changes";
    EXPECT_EQ(headers.at("content-length"), Pot(4));
    EXPECT_EQ(request.headerText(), "POST /RPC2 HTTP/1.0\r\nuser-agent: B/2\r\ncontent-length: 4\r\n\r\n");
}

TEST(HTTPHeaderFieldsTest, AgentTokenIsMatchedWithItsDotsStandingForAnyByteButALineFeed)
{
    struct Case {
        std::string agent;
        bool keepsAlive;
    };
    const std::vector<Case> cases = {
        {"Brackwell-Systems-HTTP/0.1", true},
        {"quarn-bench Brackwell-Systems-HTTP/0.1", true},
        {"Brackwell-Systems-HTTP/0x1 tail", true},
        {"BBrackwell-Systems-HTTP/0\0"s
         "1",
         true},
        {"Brackwell-Systems-HTTP/0\n1", false},
        {"brackwell-systems-http/0.1", false},
        {"Brackwell-Systems-HTTP/0.", false},
        {"Brackwell-Systems-HTTP/1.0", false},
        {"", false},
    };
    // The rule is the regular expression's that peers match the token by.
    RExp pattern(HTTPConnection::AgentToken);
    for (const Case& c : cases) {
        EXPECT_EQ(HTTPConnection::containsAgentToken(c.agent), c.keepsAlive) << c.agent;
        EXPECT_EQ(pattern.search(c.agent) >= 0, c.keepsAlive) << c.agent;
    }
}

} // namespace
} // namespace quarn
