// The IAC server against a client we did not write: the Python standard
// library's XML-RPC client, run as a child process on the loopback network.

#include "iac/IACService.h"

#include "IACTestSupport.h"
#include "iac/IACServiceImpl.h"
#include "support/ChildProcess.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace {

using testsupport::ChildProcess;
using testsupport::PythonPath;

class IACPythonInteropTest : public testsupport::ServiceFixture {};

TEST_F(IACPythonInteropTest, PythonClientCallsTheSessionControlService)
{
    if (!testsupport::havePython())
        GTEST_SKIP() << PythonPath << " is not installed";
    testsupport::setProperty("proc", "pid", Pot(static_cast<int32_t>(::getpid())));
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    Ref<testsupport::RecordingDispatcher> peer = testsupport::RecordingDispatcher::create();
    ASSERT_TRUE(service.addDispatcher("Peer", peer.get()));

    ChildProcess client({PythonPath, testsupport::sourcePath("tests/iac/iac_peer_client.py"),
                         std::to_string(service.impl()->port()), std::to_string(::getpid())});
    ASSERT_TRUE(client.started());
    int status = -1;
    ASSERT_TRUE(client.waitExit(30000, status)) << client.output();
    EXPECT_EQ(status, 0) << client.output();
    EXPECT_NE(client.output().find("0 failed"), std::string::npos) << client.output();
    // Three requests were posted to "/Peer": only the one from 127.0.0.1
    // got through.
    EXPECT_EQ(peer->calls.size(), 1u) << "refused requests never reach a dispatcher";
    Properties().removeNamespace("proc");
}

} // namespace
} // namespace quarn
