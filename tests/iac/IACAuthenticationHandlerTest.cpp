/*
 * Tests IACAuthenticationHandler, which admits a peer name when it is loopback or exactly matches
 * an entry in a host-info dictionary with keys "name", "aliases" and "addr_list". The first tests
 * build such dictionaries by hand and check admits case by case; resolve and the default
 * constructor are checked against the system resolver. The later test installs the handler on a
 * real HTTPServer. It then connects from a forked child, either from another loopback address or
 * as another user, and checks that the Echo handler never serves those peers.
 */
#include "iac/IACAuthenticationHandler.h"

#include "IACTestSupport.h"
#include "net/NetTestSupport.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPRequestHandler.h"
#include "net/http/HTTPResponse.h"
#include "net/http/HTTPServer.h"
#include "support/ForkedChild.h"

#include <arpa/inet.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

namespace quarn {
namespace {

// Builds a dictionary of the shape resolve returns, so tests can pick the machine's names and
// addresses.
Pot hostInfoOf(const char* name, const Pot& aliases, const Pot& addresses)
{
    PotDict info;
    info.set(Pot("name"), Pot(name));
    info.set(Pot("aliases"), aliases);
    info.set(Pot("addr_list"), addresses);
    return info;
}

TEST(IACAuthenticationHandlerTest, AdmitsOnlyNamesAndAddressesOfThisMachine)
{
    Ref<IACAuthenticationHandler> handler = adoptRef(new IACAuthenticationHandler(
        hostInfoOf("build7.example", PotArray::of({"build7", "b7"}), PotArray::of({"10.0.0.7", "192.0.2.7"}))));
    struct Case {
        const char* peer;
        bool admitted;
    };
    const Case cases[] = {
        {"localhost", true},  {"127.0.0.1", true}, {"build7.example", true}, {"build7", true},
        {"b7", true},         {"10.0.0.7", true},  {"192.0.2.7", true},      {"127.0.0.2", false},
        {"10.0.0.70", false}, {"Build7", false},   {"LOCALHOST", false},     {"localhost ", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handler->admits(c.peer), c.admitted) << "'" << c.peer << "'";
}

TEST(IACAuthenticationHandlerTest, WithoutResolvedNamesOnlyLoopbackIsAdmitted)
{
    for (const Pot& info : {Pot(PotDict()), Pot(), Pot("not a dictionary")}) {
        Ref<IACAuthenticationHandler> handler = adoptRef(new IACAuthenticationHandler(info));
        EXPECT_TRUE(handler->admits("127.0.0.1"));
        EXPECT_TRUE(handler->admits("localhost"));
        EXPECT_FALSE(handler->admits("10.0.0.7"));
        EXPECT_FALSE(handler->admits(""));
    }
}

TEST(IACAuthenticationHandlerTest, ResolvesLocalhostIntoNameAliasesAndAddresses)
{
    Pot info = IACAuthenticationHandler::resolve("localhost");
    ASSERT_TRUE(info.isKind(PotKind::Dict));
    EXPECT_FALSE(info.at(Pot("name")).asString().empty());
    EXPECT_TRUE(info.at(Pot("aliases")).isKind(PotKind::Array));
    Pot addresses = info.at(Pot("addr_list"));
    ASSERT_TRUE(addresses.isKind(PotKind::Array));
    bool loopback = false;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        loopback = loopback || addresses.at(i) == Pot("127.0.0.1");
    EXPECT_TRUE(loopback);

    // An empty name resolves to an empty result rather than to this machine.
    EXPECT_EQ(IACAuthenticationHandler::resolve("").size(), 0u) << "nothing to resolve";
}

TEST(IACAuthenticationHandlerTest, TheDefaultHandlerResolvesTheNodeName)
{
    // The default constructor resolves the "node" property of the "os" namespace, so the test sets
    // it to a name with a known answer.
    testsupport::setProperty("os", "node", Pot("localhost"));
    Ref<IACAuthenticationHandler> handler = adoptRef(new IACAuthenticationHandler);
    EXPECT_EQ(handler->hostInfo(), IACAuthenticationHandler::resolve("localhost"));
    // Removing the namespace keeps the property from leaking into later tests.
    Properties().removeNamespace("os");
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

using testsupport::RawSocket;

// Counts the POSTs it serves, so a test can tell whether a request got past authentication.
class Echo : public HTTPRequestHandler {
public:
    std::unique_ptr<HTTPResponse> doPost(const HTTPRequest&) override
    {
        ++served;
        auto reply = std::make_unique<HTTPResponse>(HTTPStatus::OK);
        reply->setBody(std::string("served"), "text/plain");
        return reply;
    }
    int served = 0;
};

// Content-Length 2 matches the two-byte body "hi".
const std::string EchoRequest = "POST /echo HTTP/1.0\r\nContent-Length: 2\r\n\r\nhi";

// A blocking connection to 127.0.0.1:port from `source`, its request sent;
// whether an answer came before the connection closed.
bool answeredFrom(const char* source, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to = RawSocket::loopback(port);
    // The five-second receive limit makes recv return instead of blocking when the server neither
    // answers nor closes.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    bool answered = false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0
        && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0
        && ::send(fd, EchoRequest.data(), EchoRequest.size(), MSG_NOSIGNAL) >= 0) {
        char byte;
        // recv returns 0 when the server closes and -1 on timeout, so only a received byte counts
        // as an answer.
        answered = ::recv(fd, &byte, 1, 0) == 1;
    }
    ::close(fd);
    return answered;
}

// The bridge's own peers get in; a peer of another user, or from an
// address that is not this machine's, is closed before its request is read.
TEST(IACAuthenticationHandlerTest, APeerIsAdmittedOnlyFromThisMachineAndThisUser)
{
    HTTPServer server;
    Ref<Echo> echo = adoptRef(new Echo);
    Echo* handler = echo.get();
    ASSERT_TRUE(server.addRequestHandler("/echo", std::move(echo)));
    // An empty dictionary limits admitted names to loopback.
    server.setServerAuthenticationHandler(adoptRef(new IACAuthenticationHandler(Pot(PotDict()))));
    ASSERT_TRUE(server.listen(0));
    const int port = server.port();

    // A connection from this process and user is served and answered with "served".
    RawSocket own = RawSocket::connectTo(port);
    ASSERT_TRUE(own.send(EchoRequest));
    EXPECT_TRUE(own.waitFor(testsupport::holdsMessage));
    EXPECT_EQ(testsupport::bodyOf(own.received()), "served");

    struct Case {
        const char* label;
        const char* source;
        bool asNobody;
    };
    const Case cases[] = {
        {"another loopback address", "127.0.0.2", false},
        {"another user", "127.0.0.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Switching to another user's ids requires an effective uid of 0, so that case is skipped
        // otherwise.
        if (c.asNobody && ::geteuid() != 0) {
            std::cout << "skipped: connecting as another user needs root\n";
            continue;
        }
        const int before = handler->served;
        // The child's exit code reports the outcome: 2 if it could not change its groups and ids,
        // 1 if it got an answer, 0 if it did not. The parent expects 0.
        testsupport::ForkedChild child([&](testsupport::ForkedChild&) {
            if (c.asNobody
                && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
                    || ::setresuid(65534, 65534, 65534) != 0))
                ::_exit(2);
            ::_exit(answeredFrom(c.source, port) ? 1 : 0);
        });
        ASSERT_TRUE(child.started());
        int status = -1;
        // reapIfEnded returns -1 while the child runs; the loop keeps turning meanwhile, so the
        // server can handle the child's connection.
        ASSERT_TRUE(testsupport::runUntil(
            [&] {
                status = child.reapIfEnded();
                return status != -1;
            },
            8000));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        // An unchanged count shows the request never reached Echo.
        EXPECT_EQ(handler->served, before);
    }
    testsupport::drainLoop();
}

} // namespace
} // namespace quarn
