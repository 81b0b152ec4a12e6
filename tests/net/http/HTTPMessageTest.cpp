/*
 * Checks how HTTP messages turn their header dictionary into the bytes of a head, and how the
 * status table is laid out. A request's start line is built from its Method, URI and
 * ProtocolVersion entries, and a response's from its status. Header lines then follow in a fixed
 * table order, general headers first, whatever order they were set in. Only names found in the
 * tables, spelled exactly and holding a value, are written, and the base message writes its
 * general headers alone. Further tests cover setBody filling content-length and content-type, the
 * dictionary being copied, the class registry, and lookups by code.
 */
#include "net/http/HTTPMessage.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPResponse.h"
#include "net/http/HTTPStatus.h"

#include "base/object/Class.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace quarn {
namespace {

// The three entries a request's start line is built from; later tests add headers to their own
// copy of this dictionary.
PotDict requestHeaders()
{
    PotDict headers;
    headers.set("Method", "POST");
    headers.set("URI", "/RPC2");
    headers.set("ProtocolVersion", "HTTP/1.0");
    return headers;
}

TEST(HTTPMessageTest, RequestHeadFollowsTheTablesNotTheOrderOfSetting)
{
    PotDict headers = requestHeaders();
    // Set in the reverse of their order on the wire.
    headers.set("content-type", "text/xml");
    headers.set("content-length", 120);
    headers.set("user-agent", "Agent/1");
    headers.set("host", "localhost:4000");
    HTTPRequest request(headers, std::nullopt);

    // The request line joins the three start entries with spaces; each header is name, colon,
    // space and value ending in CRLF, and an empty line closes the head.
    EXPECT_EQ(request.headerText(), "POST /RPC2 HTTP/1.0\r\n"
                                    "host: localhost:4000\r\n"
                                    "user-agent: Agent/1\r\n"
                                    "content-length: 120\r\n"
                                    "content-type: text/xml\r\n"
                                    "\r\n");
}

TEST(HTTPMessageTest, GeneralHeadersComeFirstAndOnlyKnownNonNullNamesAreWritten)
{
    PotDict headers = requestHeaders();
    headers.set("accept", "text/xml");
    headers.set("x-unknown", "dropped");
    // Table names match exactly, so "Content-Type" is dropped here, as "authorization" is below,
    // while "Authorization" is written.
    headers.set("Content-Type", "wrong case is another name");
    headers.set("connection", "close");
    headers.set("Authorization", "Basic abc");
    headers.set("authorization", "lower case is not the table's name");
    headers.set("via", "proxy");
    HTTPRequest request(headers, std::nullopt);
    // A null value removes the key from a dictionary, so it cannot be written.
    request.setHeader("accept", Pot());

    // connection and via, general headers, precede Authorization; x-unknown and the cleared accept
    // give no line.
    EXPECT_EQ(request.headerText(), "POST /RPC2 HTTP/1.0\r\n"
                                    "connection: close\r\n"
                                    "via: proxy\r\n"
                                    "Authorization: Basic abc\r\n"
                                    "\r\n");
}

TEST(HTTPMessageTest, ResponseHeadFromAStatus)
{
    HTTPResponse response(HTTPStatus::NotFound);
    EXPECT_EQ(response.headerText(), "HTTP/1.0 404 Not Found\r\n\r\n");
    EXPECT_EQ(response.statusCode(), 404);
    // The code is kept among the headers as an integer under StatusCode, yet no line is written
    // for it; the status line comes from the status text.
    EXPECT_EQ(response.header("StatusCode").kind(), PotKind::Int);
    EXPECT_EQ(response.body(), nullptr);

    response.setHeader("server", "Server/1");
    // user-agent is no response header, so it is stored but left out of the head.
    response.setHeader("user-agent", "a request header, not written in a response");
    response.setBody(std::string("<x/>"), "text/xml");
    // setBody adds content-length 4 for the four bytes of "<x/>" and the given type, both after
    // server.
    EXPECT_EQ(response.headerText(), "HTTP/1.0 404 Not Found\r\n"
                                     "server: Server/1\r\n"
                                     "content-length: 4\r\n"
                                     "content-type: text/xml\r\n"
                                     "\r\n");
}

TEST(HTTPMessageTest, AResponsesHeadIsTheSameWhicheverWayItsFieldsWereSet)
{
    // The usual answer's head is written as its fields stand; every other
    // head is placed in the header lists. Both must give the lists' bytes.
    const std::string usual = "HTTP/1.0 200 OK\r\n"
                              "server: S/1\r\n"
                              "content-length: 4\r\n"
                              "content-type: text/xml\r\n"
                              "\r\n";
    // A status absent from the table; its text still makes the status line "HTTP/1.0 299 Odd".
    const HTTPStatus odd{299, "299 Odd"};
    struct Case {
        const char* name;
        std::function<void(HTTPResponse&)> build;
        // A pointer, so the local odd status and the table's named ones share one array.
        const HTTPStatus* status;
        std::string head;
    };
    const Case cases[] = {
        {"the usual order",
         [](HTTPResponse& r) {
             r.setHeaderText("server", "S/1");
             r.setBody(std::string("<x/>"), "text/xml");
         },
         &HTTPStatus::OK, usual},
        {"the body before the server",
         [](HTTPResponse& r) {
             r.setBody(std::string("<x/>"), "text/xml");
             r.setHeaderText("server", "S/1");
         },
         &HTTPStatus::OK, usual},
        {"the server replaced after the body",
         [](HTTPResponse& r) {
             // Only the last value set under a name is written, so "first" leaves no trace.
             r.setHeaderStaticText("server", "first");
             r.setBody(std::string("<x/>"), "text/xml");
             r.setHeaderText("server", "S/1");
         },
         &HTTPStatus::OK, usual},
        {"a length given as text",
         [](HTTPResponse& r) {
             r.setHeaderText("server", "S/1");
             // The length as text "4" writes the same line as the integer 4 that setBody stores.
             r.setHeaderText("content-length", "4");
             r.setHeaderText("content-type", "text/xml");
         },
         &HTTPStatus::OK, usual},
        {"one field more, listed before the server",
         [](HTTPResponse& r) {
             r.setHeaderText("server", "S/1");
             r.setBody(std::string("<x/>"), "text/xml");
             // location is written before server although it was set last.
             r.setHeaderText("location", "/y");
         },
         &HTTPStatus::OK,
         "HTTP/1.0 200 OK\r\nlocation: /y\r\nserver: S/1\r\ncontent-length: 4\r\ncontent-type: text/xml\r\n\r\n"},
        {"a general header in place of the type",
         [](HTTPResponse& r) {
             r.setHeaderText("server", "S/1");
             // connection, a general header, goes straight after the status line; with no type
             // set, no content-type line appears.
             r.setHeaderInt("content-length", 4);
             r.setHeaderText("connection", "close");
         },
         &HTTPStatus::OK, "HTTP/1.0 200 OK\r\nconnection: close\r\nserver: S/1\r\ncontent-length: 4\r\n\r\n"},
        {"a field that is no text or number",
         [](HTTPResponse& r) {
             r.setHeaderText("server", "S/1");
             r.setBody(std::string("<x/>"), "text/xml");
             // A floating value is still written, as "2.5", in content-type's place.
             r.setHeader("content-type", Pot(2.5));
         },
         &HTTPStatus::OK, "HTTP/1.0 200 OK\r\nserver: S/1\r\ncontent-length: 4\r\ncontent-type: 2.5\r\n\r\n"},
        {"a status of no table",
         [](HTTPResponse& r) {
             r.setHeaderText("server", "S/1");
             r.setBody(std::string("<x/>"), "text/xml");
         },
         &odd, "HTTP/1.0 299 Odd\r\nserver: S/1\r\ncontent-length: 4\r\ncontent-type: text/xml\r\n\r\n"},
        {"the headers in a dictionary",
         [](HTTPResponse& r) {
             r.setHeaderText("server", "S/1");
             r.setBody(std::string("<x/>"), "text/xml");
             // An integer key is no header name and adds no line.
             r.setHeader(Pot(7), Pot("a key that is no text keeps the headers in a dictionary"));
         },
         &HTTPStatus::OK, usual},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh response for each case, built from that case's status, so no case sees another's
        // headers.
        HTTPResponse response(*c.status);
        c.build(response);
        EXPECT_EQ(response.headerText(), c.head);
    }
}

TEST(HTTPMessageTest, BaseMessageWritesGeneralHeadersOnly)
{
    PotDict headers = requestHeaders();
    headers.set("date", "today");
    headers.set("host", "h");
    HTTPMessage message(headers, std::nullopt);
    // No start line and no closing empty line: the base message writes only general header lines,
    // so date appears and host does not.
    EXPECT_EQ(message.headerText(), "date: today\r\n");
}

TEST(HTTPMessageTest, SetBodySetsLengthAndTypeOnlyForAPresentBody)
{
    HTTPRequest request(requestHeaders(), std::nullopt);
    // The literal is split after \0 so that "78" is not read into the octal escape; with the
    // explicit length 8 the NUL is kept: five digits, NUL, two digits.
    request.setBody(std::string("12345\0"
                                "78",
                                8),
                    "text/plain");
    ASSERT_NE(request.body(), nullptr);
    EXPECT_EQ(*request.body(), std::string("12345\0"
                                           "78",
                                           8));
    // content-length counts the NUL, giving 8, stored as an integer.
    EXPECT_EQ(request.header("content-length"), Pot(8));
    EXPECT_EQ(request.header("content-type"), Pot("text/plain"));

    // An absent body clears the body, ignores the type given and leaves both headers as they were.
    request.setBody(std::nullopt, "ignored/type");
    EXPECT_EQ(request.body(), nullptr);
    EXPECT_EQ(request.header("content-length"), Pot(8));
    EXPECT_EQ(request.header("content-type"), Pot("text/plain"));
}

TEST(HTTPMessageTest, MessageDoesNotChangeTheCallersDictionary)
{
    PotDict headers = requestHeaders();
    HTTPRequest request(headers, std::nullopt);
    request.setHeader("host", "changed");
    // The message holds its own copy of the dictionary, so the caller's never gains host.
    EXPECT_FALSE(headers.hasKey("host"));
}

TEST(HTTPMessageTest, KindIsAskedThroughTheClassRegistry)
{
    HTTPRequest request(requestHeaders(), std::nullopt);
    HTTPResponse response(HTTPStatus::OK);
    // isRequest and isResponse agree with the class name each object reports below.
    EXPECT_TRUE(request.isRequest());
    EXPECT_FALSE(request.isResponse());
    EXPECT_TRUE(response.isResponse());
    EXPECT_FALSE(response.isRequest());
    EXPECT_STREQ(request.classObject()->className(), "HTTPRequest");
    EXPECT_STREQ(response.classObject()->className(), "HTTPResponse");
    // A response is also a kind of the base HTTPMessage class.
    EXPECT_TRUE(response.isKindOf(HTTPMessage::staticClass()));
}

TEST(HTTPStatusTest, TableHoldsFortyStatusesEachTextStartingWithItsCode)
{
    auto all = HTTPStatus::all();
    EXPECT_EQ(all.size(), 40u);
    std::set<int> codes;
    for (const HTTPStatus& status : all) {
        codes.insert(status.code);
        // For 404 this compares "404 " with the first four characters of "404 Not Found", which
        // holds for any three-digit code followed by a space.
        EXPECT_EQ(status.text.substr(0, 4), std::to_string(status.code) + " ");
        // find hands back the table's own entry, compared by address.
        EXPECT_EQ(HTTPStatus::find(status.code), &status);
    }
    EXPECT_EQ(codes.size(), 40u);
    // Codes both between listed ones and beyond either end give nullptr.
    for (int unknown : {0, 99, 208, 306, 418, 506, 600})
        EXPECT_EQ(HTTPStatus::find(unknown), nullptr) << unknown;
}

TEST(HTTPStatusTest, NamedStatusesMatchTheTable)
{
    struct Case {
        const HTTPStatus& status;
        int code;
        std::string_view reason;
    };
    const Case cases[] = {
        {HTTPStatus::Continue, 100, "Continue"},
        {HTTPStatus::OK, 200, "OK"},
        {HTTPStatus::Forbidden, 403, "Forbidden"},
        {HTTPStatus::NotFound, 404, "Not Found"},
        {HTTPStatus::ExpectationFailed, 417, "Expectation Failed"},
        {HTTPStatus::NotImplemented, 501, "Not Implemented"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status.code, c.code);
        // reasonPhrase is the text after the code and its space.
        EXPECT_EQ(c.status.reasonPhrase(), c.reason);
        ASSERT_NE(HTTPStatus::find(c.code), nullptr);
        EXPECT_EQ(HTTPStatus::find(c.code)->text, c.status.text);
    }
    // The phrase as the table spells it, with a space between Non and Authoritative.
    EXPECT_EQ(HTTPStatus::find(203)->reasonPhrase(), "Non Authoritative Information");
}

} // namespace
} // namespace quarn
