#pragma once

// A stand-in for the IDE's server inside the test process: "TANSVC" and
// "PR" on a loopback HTTP server, recording every call and answering with
// a true status unless a test scripts another answer. Also the loop helpers
// the editor and application tests share.

#include "base/pot/Pot.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPConnection.h"
#include "net/http/HTTPServer.h"
#include "net/iacrecords/IACExecError.h"
#include "net/iacrecords/IACResult.h"
#include "net/rpc/XMLRPCHandler.h"
#include "support/LoopDriving.h"
#include "sys/loop/SysChannel.h"

#include <sys/socket.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quarn::testsupport {

inline Pot text(const std::string& bytes)
{
    return Pot(bytes.data(), bytes.size());
}

inline IACResult resultOf(std::initializer_list<Pot> values)
{
    IACResult result;
    for (const Pot& value : values)
        result.addReturnValue(value);
    return result;
}

struct RecordedCall {
    std::string service;
    std::string method;
    Pot params;
};

class FakeIde {
public:
    FakeIde()
    {
        for (const char* service : {"TANSVC", "PR"})
            m_server.addRequestHandler(std::string("/") + service, adoptRef(new Service(*this, service)));
        m_server.listen(0);
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(m_server.port()); }

    /// The answer to every later call of `method` (instead of [true]).
    void answer(const std::string& method, const Pot& result) { m_answers[method] = result; }
    /// Runs `hook` inside every later call of `method`, before answering.
    void during(const std::string& method, std::function<void()> hook) { m_hooks[method] = std::move(hook); }
    /// Ends every connection to the IDE as a peer that closes them would:
    /// the callers read the end of their input.
    void dropConnections()
    {
        for (HTTPConnection* connection : m_server.connections()) {
            if (SysChannel* channel = connection->channel())
                ::shutdown(channel->readFd(), SHUT_RDWR);
        }
    }

    std::vector<RecordedCall> calls;

    /// "service method" of each call, in order.
    std::vector<std::string> callNames() const
    {
        std::vector<std::string> names;
        for (const RecordedCall& call : calls)
            names.push_back(call.service + " " + call.method);
        return names;
    }

private:
    class Service : public XMLRPCHandler {
    public:
        Service(FakeIde& ide, std::string name) : m_ide(ide), m_name(std::move(name)) {}
        Pot dispatchCall(const Pot& call) override
        {
            std::string method(call.at(Pot("MethodName")).asString().view());
            m_ide.calls.push_back({m_name, method, call.at(Pot("Params"))});
            if (auto hook = m_ide.m_hooks.find(method); hook != m_ide.m_hooks.end())
                hook->second();
            if (auto found = m_ide.m_answers.find(method); found != m_ide.m_answers.end())
                return found->second;
            return resultOf({true});
        }

    private:
        FakeIde& m_ide;
        std::string m_name;
    };

    HTTPServer m_server;
    std::map<std::string, Pot> m_answers;
    std::map<std::string, std::function<void()>> m_hooks;
};

} // namespace quarn::testsupport
