#include "net/rpc/XMLRPCCallRequest.h"

#include "net/http/HTTPConnection.h"
#include "net/http/HTTPKeys.h"
#include "net/http/HTTPRequest.h"
#include "net/rpc/XMLRPCProxy.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace {

// What the connection does to every request before its head is written:
// its own token goes after the agent the request names.
void addAgentToken(HTTPMessage& message)
{
    std::string_view present;
    std::string agent;
    if (message.textHeader(HTTPKeys::UserAgent, present) && !present.empty())
        agent.append(present).push_back(' ');
    agent.append(HTTPConnection::AgentToken);
    message.setHeaderText(HTTPKeys::UserAgent, agent);
}

std::string headOf(HTTPMessage& message)
{
    addAgentToken(message);
    std::string head;
    message.appendHeaderText(head);
    return head;
}

// The head written straight must be, byte for byte, the one the header
// tables give for the same request.
TEST(XMLRPCCallRequest, HeadIsTheOneOfTheHeaderTables)
{
    struct Case {
        std::string_view path;
        std::string host;
        std::string body;
    };
    const Case cases[] = {
        {"/TANSVC", "127.0.0.1:52001", "<?xml version=\"1.0\"?><methodCall></methodCall>"},
        {"/RPC2", "localhost:65535", ""},
        {"/", "ide.local:1", std::string(123456, 'x')},
    };
    for (const Case& c : cases) {
        HTTPRequest tabled(Pot(), c.body);
        tabled.setHeaderText(HTTPKeys::Method, "POST");
        tabled.setHeaderText(HTTPKeys::URI, c.path);
        tabled.setHeaderText(HTTPKeys::ProtocolVersion, "HTTP/1.0");
        tabled.setHeaderText(HTTPKeys::Host, c.host);
        tabled.setHeaderText(HTTPKeys::ContentType, "text/xml");
        tabled.setHeaderInt(HTTPKeys::ContentLength, static_cast<int32_t>(c.body.size()));
        tabled.setHeaderText(HTTPKeys::UserAgent, XMLRPCProxy::ClientAgent);

        XMLRPCCallRequest written(c.path, c.host, XMLRPCProxy::ClientAgent, c.body);
        EXPECT_EQ(headOf(written), headOf(tabled)) << c.path;
        ASSERT_NE(written.body(), nullptr);
        EXPECT_EQ(*written.body(), c.body);
        EXPECT_TRUE(written.isRequest());
    }
}

} // namespace
} // namespace quarn
