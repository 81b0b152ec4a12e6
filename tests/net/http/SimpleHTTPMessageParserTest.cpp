/*
 * Tests SimpleHTTPMessageParser through a Recorder handler that logs each callback and keeps the
 * finished messages. Most tests run twice: once with the whole buffer, and once with every longer
 * prefix in a fresh copy. Each call hands the parser the buffer again from its first byte, so the
 * parser must keep its own state and offsets (headStart, bodyStart) between calls. The handler
 * must be set before parsing, and reset() drops a message that is only partly parsed.
 */
#include "net/http/SimpleHTTPMessageParser.h"

#include "net/http/HTTPMessage.h"

#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

// Records every callback, in order, and keeps the completed messages.
class Recorder : public HTTPMessageParser::Handler {
public:
    // Tests accept any number of these before a head, e.g. the line-ends test requires every
    // recorded event to be this one.
    void beginMessage() override { events.push_back("beginMessage"); }
    // Takes ownership of the completed message, so it stays alive for the assertions after
    // feeding.
    void endMessage(std::unique_ptr<HTTPMessage> message) override
    {
        events.push_back("endMessage");
        messages.push_back(std::move(message));
    }
    void beginHead() override { events.push_back("beginHead"); }
    void endHead(const Pot& headers) override
    {
        events.push_back("endHead");
        // Stores a copy of the headers; HeadCutInsideItsTerminatorIsNotComplete checks that this
        // stays empty until the head is complete.
        heads.push_back(headers);
    }
    void beginBody() override { events.push_back("beginBody"); }
    // The body goes into the event text, so the order check also checks what the body held.
    void endBody(const std::string& body) override { events.push_back("endBody:" + body); }

    std::vector<std::string> events;
    std::vector<Pot> heads;
    std::vector<std::unique_ptr<HTTPMessage>> messages;
};

enum class Feed { Whole, GrowingByteByByte };

// Test names show the way of feeding.
void PrintTo(Feed feed, std::ostream* os)
{
    *os << (feed == Feed::Whole ? "whole" : "growing byte by byte");
}

// Offers the buffer as a connection does: the whole of it, or every longer
// prefix in turn, as if the bytes arrived one at a time, until a message is
// complete (a connection then empties its buffer).
void feed(SimpleHTTPMessageParser& parser, const std::string& input, Feed how)
{
    if (how == Feed::Whole) {
        parser.parse(input.data(), input.size());
        return;
    }
    // Each call starts at the buffer's first byte, so the parser has to resume from its saved
    // offsets and not from where the pointer points.
    for (std::size_t length = 1; length <= input.size(); ++length) {
        // The state is read before the call, so a change back to BeforeMessage afterwards means a
        // message was completed during that call. A buffer that never leaves BeforeMessage is fed
        // to its end.
        bool inMessage = parser.state() != HTTPMessageParser::BeforeMessage;
        // A copy per step, so that reading past `length` would be caught by
        // the sanitizers.
        std::unique_ptr<char[]> prefix(new char[length]);
        std::copy_n(input.data(), length, prefix.get());
        parser.parse(prefix.get(), length);
        // Bytes after the completed message are never offered; with "abcdef" and content-length 3,
        // feeding stops at the prefix ending in "abc".
        if (inMessage && parser.state() == HTTPMessageParser::BeforeMessage)
            return;
    }
}

std::string text(const Pot& value)
{
    return std::string(value.asString().view());
}

class ParserTest : public ::testing::TestWithParam<Feed> {
protected:
    // The handler is set at construction, so callbacks from the very first parse reach the
    // recorder.
    ParserTest() { parser.setHandler(&recorder); }

    SimpleHTTPMessageParser parser;
    Recorder recorder;
};

// Every TEST_P runs once per Feed value.
INSTANTIATE_TEST_SUITE_P(BothFeeds, ParserTest, ::testing::Values(Feed::Whole, Feed::GrowingByteByByte));

TEST_P(ParserTest, CompletesRequestWithBodyAndCallsBackInOrder)
{
    // Three line-end bytes come before the start line, and the five body bytes match
    // Content-Length, so the message ends exactly at the end of the buffer.
    feed(parser, "\r\n\nPOST /RPC2 HTTP/1.0\r\nContent-Length: 5\r\nHost: a:1\r\n\r\nhello", GetParam());

    ASSERT_EQ(recorder.messages.size(), 1u);
    HTTPMessage& message = *recorder.messages[0];
    EXPECT_TRUE(message.isRequest());
    EXPECT_EQ(text(message.header("Method")), "POST");
    EXPECT_EQ(text(message.header("URI")), "/RPC2");
    EXPECT_EQ(text(message.header("ProtocolVersion")), "HTTP/1.0");
    // The header was sent as "Host" but is looked up as "host", while start-line fields use
    // capitalised keys.
    EXPECT_EQ(text(message.header("host")), "a:1");
    ASSERT_NE(message.body(), nullptr);
    EXPECT_EQ(*message.body(), "hello");
    EXPECT_EQ(parser.state(), HTTPMessageParser::BeforeMessage);
    // Once a message is complete, both offsets go back to -1.
    EXPECT_EQ(parser.headStart(), -1);
    EXPECT_EQ(parser.bodyStart(), -1);

    // The tail of the event list is the same whichever way the bytes came.
    std::vector<std::string> tail(recorder.events.end() - 5, recorder.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"beginHead", "endHead", "beginBody", "endBody:hello", "endMessage"}));
    EXPECT_EQ(recorder.events.front(), "beginMessage");
}

TEST_P(ParserTest, BufferOfLineEndsOnlyStaysBeforeTheMessage)
{
    // CRLF, lone LF and lone CR are all skipped while the parser waits for a start line.
    feed(parser, "\r\n\r\n\n\r", GetParam());
    EXPECT_EQ(parser.state(), HTTPMessageParser::BeforeMessage);
    EXPECT_EQ(parser.headStart(), -1);
    EXPECT_TRUE(recorder.messages.empty());
    for (const std::string& event : recorder.events)
        EXPECT_EQ(event, "beginMessage");
}

TEST_P(ParserTest, HeadCutInsideItsTerminatorIsNotComplete)
{
    // Three of the four terminator bytes.
    feed(parser, "\r\nGET / HTTP/1.0\r\nHost: x\r\n\r", GetParam());
    EXPECT_EQ(parser.state(), HTTPMessageParser::InHead);
    // The two leading bytes "\r\n" are skipped, so the head starts at offset 2.
    EXPECT_EQ(parser.headStart(), 2);
    EXPECT_TRUE(recorder.heads.empty());

    const std::string whole = "\r\nGET / HTTP/1.0\r\nHost: x\r\n\r\n";
    // The full buffer is passed straight to parse, whatever the feed, and the saved state lets the
    // head complete.
    parser.parse(whole.data(), whole.size());
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(text(recorder.messages[0]->header("host")), "x");
}

TEST_P(ParserTest, OnlyAnEmptyLineEndsTheHead)
{
    // CR bytes two apart with anything else around them are part of the
    // head's lines, not its end.
    const char* notEnded[] = {
        "GET / HTTP/1.0\r\nx-a: 1\rX\rY",
        "GET / HTTP/1.0\r\nx-a: 1\r\n\rY",
        "GET / HTTP/1.0\r\nx-a: 1\rX\r\n",
        "GET / HTTP/1.0\r\r\r\r",
    };
    for (const char* input : notEnded) {
        SCOPED_TRACE(input);
        // A case may leave the parser InHead, so it is reset before each case.
        parser.reset();
        // Appending "tail" puts more bytes after each CR pattern, so the end of the buffer cannot
        // be what keeps the head open.
        feed(parser, std::string(input) + "tail", GetParam());
        EXPECT_EQ(parser.state(), HTTPMessageParser::InHead);
        EXPECT_TRUE(recorder.messages.empty());
    }
    parser.reset();
    // The same stray CRs followed by a real empty line do end the head.
    feed(parser, "GET / HTTP/1.0\r\nx-a: 1\rX\rY\r\n\r\n", GetParam());
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(text(recorder.messages[0]->header("URI")), "/");
}

TEST_P(ParserTest, MessageWithoutContentLengthEndsWithItsHead)
{
    // Without content-length the body is an empty string, not null, and the trailing bytes are
    // ignored.
    feed(parser, "HTTP/1.0 200 OK\r\n\r\nbytes the parser never looks at", GetParam());
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_TRUE(recorder.messages[0]->isResponse());
    ASSERT_NE(recorder.messages[0]->body(), nullptr);
    EXPECT_EQ(*recorder.messages[0]->body(), "");
}

TEST_P(ParserTest, BodyTakesExactlyContentLengthBytes)
{
    feed(parser, "HTTP/1.0 200 OK\r\ncontent-length: 3\r\n\r\nabcdef", GetParam());
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(*recorder.messages[0]->body(), "abc");
}

TEST_P(ParserTest, NegativeContentLengthNeverCompletes)
{
    // A negative length keeps the parser InBody even after 300 body bytes.
    feed(parser, "HTTP/1.0 200 OK\r\ncontent-length: -1\r\n\r\n" + std::string(300, 'x'), GetParam());
    EXPECT_EQ(parser.state(), HTTPMessageParser::InBody);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_P(ParserTest, ResetAbandonsTheMessageInProgress)
{
    // Only 3 of the 10 body bytes arrive.
    feed(parser, "HTTP/1.0 200 OK\r\ncontent-length: 10\r\n\r\nabc", GetParam());
    EXPECT_EQ(parser.state(), HTTPMessageParser::InBody);
    parser.reset();
    EXPECT_EQ(parser.state(), HTTPMessageParser::BeforeMessage);
    EXPECT_EQ(parser.bodyStart(), -1);
    // reset() also empties the headers collected so far.
    EXPECT_EQ(parser.headers().size(), 0u);

    feed(parser, "HTTP/1.0 204 No Content\r\n\r\n", GetParam());
    ASSERT_EQ(recorder.messages.size(), 1u);
    // StatusCode is compared with a number, not with its text.
    EXPECT_EQ(recorder.messages[0]->header("StatusCode"), Pot(204));
}

// A single head to parse and what the resulting message must hold.
struct HeadCase {
    const char* label;
    const char* head; // the "\r\n\r\n" terminator is appended
    bool request;
    // Each name's value must match in both kind and value.
    std::vector<std::pair<const char*, Pot>> expected;
    // Each of these names must not be a key of the headers.
    std::vector<const char*> absent;
};

std::vector<HeadCase> headCases()
{
    // The start line is split into words. The status code takes only its leading digits and is 0
    // when there are none. The reason phrase keeps only its first word. Header names are
    // lowercased, and a line starting with a blank or tab is folded into the previous value.
    return {
        {"status line",
         "HTTP/1.0 200 OK",
         false,
         {{"ProtocolVersion", "HTTP/1.0"}, {"StatusCode", 200}, {"ReasonPhrase", "OK"}},
         {"Method"}},
        {"reason phrase keeps its first word",
         "HTTP/1.0 404 Not Found",
         false,
         {{"StatusCode", 404}, {"ReasonPhrase", "Not"}},
         {}},
        {"status code without digits is 0",
         "HTTP/1.1 abc Weird",
         false,
         {{"ProtocolVersion", "HTTP/1.1"}, {"StatusCode", 0}, {"ReasonPhrase", "Weird"}},
         {}},
        {"status code reads leading digits", "HTTP/1.0 302x Found", false, {{"StatusCode", 302}}, {}},
        {"missing start-line words are empty",
         "GET",
         true,
         {{"Method", "GET"}, {"URI", ""}, {"ProtocolVersion", ""}},
         {}},
        {"words split at blanks and tabs",
         "PUT \t /a\t HTTP/1.0",
         true,
         {{"Method", "PUT"}, {"URI", "/a"}, {"ProtocolVersion", "HTTP/1.0"}},
         {}},
        {"Method decides, whatever the start line",
         "http/1.0 200 OK",
         true,
         {{"Method", "http/1.0"}, {"URI", "200"}},
         {}},
        {"names in lower case, values keep case",
         "GET / HTTP/1.0\r\nContent-TYPE: Text/XML\r\nExpect: 100-Continue",
         true,
         {{"content-type", "Text/XML"}, {"expect", "100-Continue"}},
         {"Content-TYPE"}},
        {"name and value trimmed", "GET / HTTP/1.0\r\nhost \t:   a b  \t", true, {{"host", "a b"}}, {}},
        {"value may hold colons", "GET / HTTP/1.0\r\nhost: h:80", true, {{"host", "h:80"}}, {}},
        {"later header wins", "GET / HTTP/1.0\r\nx-a: first\r\nX-A: second", true, {{"x-a", "second"}}, {}},
        {"folded line continues the header",
         "GET / HTTP/1.0\r\nx-long: one\r\n two\r\n\tthree\r\nx-next: n",
         true,
         {{"x-long", "one two\tthree"}, {"x-next", "n"}},
         {}},
        {"line without colon is dropped",
         "GET / HTTP/1.0\r\nnot a header\r\nx-ok: y",
         true,
         {{"x-ok", "y"}},
         {"not a header"}},
        {"header line starting with a blank folds",
         "GET / HTTP/1.0\r\nx-a: 1\r\n  host: h",
         true,
         {{"x-a", "1  host: h"}},
         {"host"}},
        {"lone LF ends lines too", "GET / HTTP/1.0\nx-a: 1\nx-b: 2", true, {{"x-a", "1"}, {"x-b", "2"}}, {}},
        {"empty value", "GET / HTTP/1.0\r\nx-empty:", true, {{"x-empty", ""}}, {}},
    };
}

TEST_P(ParserTest, HeadParsingRules)
{
    for (const HeadCase& c : headCases()) {
        SCOPED_TRACE(c.label);
        // The parser is not reset here; each head ends with an empty line, so the parser is back
        // at BeforeMessage before the next case.
        recorder.messages.clear();
        feed(parser, std::string(c.head) + "\r\n\r\n", GetParam());
        ASSERT_EQ(recorder.messages.size(), 1u);
        const HTTPMessage& message = *recorder.messages[0];
        EXPECT_EQ(message.isRequest(), c.request);
        for (const auto& [name, value] : c.expected) {
            Pot got = message.header(name);
            // The kind is checked on its own, so StatusCode must be a number and not the text of
            // one.
            EXPECT_EQ(got.kind(), value.kind()) << name;
            EXPECT_EQ(got, value) << name << " is '" << text(got) << "'";
        }
        for (const char* name : c.absent)
            EXPECT_FALSE(message.headers().hasKey(name)) << name;
    }
}

TEST_P(ParserTest, SeveralMessagesOneAfterTheOtherInFreshBuffers)
{
    const std::string first = "HTTP/1.0 200 OK\r\ncontent-length: 2\r\n\r\nab";
    // The second buffer starts with a line end and is a fresh buffer, so the parser has to measure
    // again from offset 0 after the first message.
    const std::string second = "\r\nHTTP/1.0 201 Created\r\ncontent-length: 1\r\n\r\nc";
    feed(parser, first, GetParam());
    feed(parser, second, GetParam());
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(*recorder.messages[0]->body(), "ab");
    EXPECT_EQ(*recorder.messages[1]->body(), "c");
    EXPECT_EQ(recorder.messages[1]->header("StatusCode"), Pot(201));
}

TEST(SimpleHTTPMessageParserTest, EmptyBufferAndNoHandlerAreHarmless)
{
    SimpleHTTPMessageParser parser;
    // A zero-length buffer and a missing handler must leave the parser idle, and a whole message
    // still brings it back to BeforeMessage.
    parser.parse("", 0);
    EXPECT_EQ(parser.state(), HTTPMessageParser::BeforeMessage);
    const std::string message = "GET / HTTP/1.0\r\n\r\n";
    parser.parse(message.data(), message.size());
    EXPECT_EQ(parser.state(), HTTPMessageParser::BeforeMessage);
}

TEST(SimpleHTTPMessageParserTest, TwoParsersKeepTheirOwnOffsets)
{
    Recorder first, second;
    // Two instances with calls interleaved show that the offsets and state belong to each parser.
    SimpleHTTPMessageParser a, b;
    a.setHandler(&first);
    b.setHandler(&second);
    // A has 2 of its 4 body bytes; B's head is complete but none of its body has arrived.
    const std::string bufferA = "\r\n\r\nHTTP/1.0 200 OK\r\ncontent-length: 4\r\n\r\nAA";
    const std::string bufferB = "HTTP/1.0 404 Not Found\r\ncontent-length: 2\r\n\r\n";
    a.parse(bufferA.data(), bufferA.size());
    b.parse(bufferB.data(), bufferB.size());
    const std::string moreB = bufferB + "BB";
    b.parse(moreB.data(), moreB.size());
    const std::string moreA = bufferA + "AA";
    // Buffer A is offered again with the missing two bytes, so its body completes as "AAAA".
    a.parse(moreA.data(), moreA.size());

    ASSERT_EQ(first.messages.size(), 1u);
    ASSERT_EQ(second.messages.size(), 1u);
    EXPECT_EQ(*first.messages[0]->body(), "AAAA");
    EXPECT_EQ(first.messages[0]->header("StatusCode"), Pot(200));
    EXPECT_EQ(*second.messages[0]->body(), "BB");
    EXPECT_EQ(second.messages[0]->header("StatusCode"), Pot(404));
}

} // namespace
} // namespace quarn
