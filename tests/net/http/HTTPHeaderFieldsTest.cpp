#include "net/http/HTTPHeaderFields.h"

#include "net/http/HTTPConnection.h"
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

// The dictionary of a table, pair by pair in order, as text ("key=value;",
// "key=value#;" for an integer), so that order, values and kinds are all
// compared at once.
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

TEST(HTTPHeaderFieldsTest, HeadIsReadIntoTheStartLineAndTheHeaderFields)
{
    struct Case {
        std::string head;
        std::string pairs;
    };
    const std::vector<Case> cases = {
        {"POST /RPC2 HTTP/1.0\r\nHost: h\r\nContent-Length: 12\r\n",
         "Method=POST;URI=/RPC2;ProtocolVersion=HTTP/1.0;host=h;content-length=12;"},
        // Only the first word of a reason phrase is kept.
        {"HTTP/1.0 404 Not Found\r\nServer: S/1\r\n",
         "ProtocolVersion=HTTP/1.0;StatusCode=404#;ReasonPhrase=Not;server=S/1;"},
        {"HTTP/1.1 20x\r\n", "ProtocolVersion=HTTP/1.1;StatusCode=20#;ReasonPhrase=;"},
        {"HTTP/1.0\n", "ProtocolVersion=HTTP/1.0;StatusCode=0#;ReasonPhrase=;"},
        // Extra words of a request line are dropped; blanks of any length part them.
        {"GET \t /a  HTTP/1.0 extra\r\n", "Method=GET;URI=/a;ProtocolVersion=HTTP/1.0;"},
        // Duplicates: the later value replaces the earlier where it stands.
        {"GET / HTTP/1.0\r\nX-A: 1\r\nX-B: 2\r\nx-a: 3\r\n", "Method=GET;URI=/;ProtocolVersion=HTTP/1.0;x-a=3;x-b=2;"},
        // Folded lines keep their leading blank; a fold with nothing before
        // it and lines without a colon are dropped; values are trimmed.
        {"GET / HTTP/1.0\r\n folded first\r\nX-A: one\r\n\ttwo\r\n three\r\nno colon\r\nX-B:  spaced  \r\n",
         "Method=GET;URI=/;ProtocolVersion=HTTP/1.0;x-a=one\ttwo three;x-b=spaced;"},
        // Bare CR and LF end lines too, empty lines are skipped (a fold after
        // one still continues the header before); names are trimmed.
        {"GET /x HTTP/1.0\rA: 1\nB : 2\r\n\r\n C\r\n", "Method=GET;URI=/x;ProtocolVersion=HTTP/1.0;a=1;b=2 C;"},
        {"GET /x HTTP/1.0\nA: 1\nB:\t2\t\nC: 3", "Method=GET;URI=/x;ProtocolVersion=HTTP/1.0;a=1;b=2;c=3;"},
        // Empty values, values holding colons, names with inner blanks.
        {"GET / HTTP/1.0\r\nX-Empty:\r\nX-Blank:   \r\nHost: h:8080\r\nMy Name: a: b\r\n",
         "Method=GET;URI=/;ProtocolVersion=HTTP/1.0;x-empty=;x-blank=;host=h:8080;my name=a: b;"},
        // A NUL ends a name as a C string does; values keep theirs.
        {"GET / HTTP/1.0\r\nAb\0cd: v\0w\r\n:empty name\r\n"s,
         "Method=GET;URI=/;ProtocolVersion=HTTP/1.0;ab=v\0w;=empty name;"s},
        // Long names: only ASCII capitals change, whatever their neighbours
        // or a high bit, and a NUL cuts them wherever it stands.
        {"GET / HTTP/1.0\r\nX-Long-Name\xC1Z\0Ab: v\r\n@ABCDEFGHIJKLMNOPQRSTUVWXYZ[`{\xDA: w\r\nA-BIG-NAM\0E: x\r\n"s,
         "Method=GET;URI=/;ProtocolVersion=HTTP/1.0;x-long-name\xC1z=v;@abcdefghijklmnopqrstuvwxyz[`{\xDA=w;a-big-nam=x;"s},
        {"   \r\nHost: only blanks on the start line\r\n",
         "Method=;URI=;ProtocolVersion=;host=only blanks on the start line;"},
        {"GET\r\n", "Method=GET;URI=;ProtocolVersion=;"},
        {"\r\n\r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        HTTPHeaderFields fields;
        fields.parse(c.head);
        EXPECT_EQ(pairsOf(fields.dictionary()), c.pairs) << c.head;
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

// The field a walk of the table finds by exact name, to check look-ups by.
const HTTPHeaderFields::Field* walkFor(const HTTPHeaderFields& fields, std::string_view name)
{
    for (const HTTPHeaderFields::Field& field : fields.fields()) {
        if (fields.nameOf(field) == name)
            return &field;
    }
    return nullptr;
}

TEST(HTTPHeaderFieldsTest, LookUpsFindWhatAWalkFindsInLargeChangedAndMovedTables)
{
    // Names of many lengths and shapes, more of them than a table indexes
    // one by one; some sharing length and first and last bytes.
    std::vector<std::string> names = {
        "",           "a",          "URI",          "host",           "expect",          "server",
        "user-agent", "connection", "content-type", "content-length", "ProtocolVersion", "x-a-very-long-name-1"};
    for (int i = 0; i < 300; ++i)
        names.push_back("x-" + std::to_string(i) + (i % 2 ? "a" : "b"));
    auto checkAll = [&](const HTTPHeaderFields& fields, const char* when) {
        for (const std::string& name : names)
            ASSERT_EQ(fields.find(name), walkFor(fields, name)) << when << ": " << name;
    };

    HTTPHeaderFields fields;
    for (std::size_t i = 0; i < names.size(); i += 2)
        fields.setText(names[i], "v");
    checkAll(fields, "set");
    for (std::size_t i = 0; i < names.size(); i += 6)
        fields.remove(names[i]);
    checkAll(fields, "removed");

    std::string head = "GET / HTTP/1.0\r\n";
    for (std::size_t i = 1; i < names.size(); i += 2)
        head += names[i] + ": v\r\n";
    fields.parse(head);
    checkAll(fields, "read");

    // A table moved from is used again.
    HTTPHeaderFields moved = std::move(fields);
    checkAll(moved, "moved");
    fields.setText("x-7a", "again");
    fields.setText("server", "again");
    checkAll(fields, "moved from");
    EXPECT_EQ(fields.size(), 2u);
}

TEST(HTTPHeaderFieldsTest, ValuesReadAsTheDictionaryValuesRead)
{
    HTTPHeaderFields fields;
    fields.parse("HTTP/1.0 200 OK\r\ncontent-length:  +42xyz\r\nbig: 99999999999\r\nneg: -99999999999\r\n"
                 "nul: 12\0"
                 "34\r\nsign: -\0"
                 "5\r\n"s);
    for (std::string_view name :
         {"StatusCode", "content-length", "big", "neg", "nul", "sign", "ReasonPhrase", "absent"}) {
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
        {"Brackwell-Systems-HTTP/0.2 Brackwell-Systems-HTTP/0", false},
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
