/*
 * Connects to another application's IAC server and calls its services. connect() runs the event
 * loop nested in 100 ms steps until IACProxyImpl reports Connected, a time limit runs out or, for
 * tryConnectTo(), an attempt fails. call() sets a per-call time limit on the impl, shortened to
 * what is left of a shared deadline, and calls the path "/" + service. The idle checks read the
 * impl's exchange state and HTTPConnection's process-wide busy count.
 */
#include "iac/IACProxy.h"

#include "base/object/Class.h"
#include "base/pot/Pot.h"
#include "base/pot/PotString.h"
#include "iac/IACProxyImpl.h"
#include "iac/IACSessionFiles.h"
#include "net/http/HTTPConnection.h"
#include "net/iacrecords/IACExecError.h"
#include "services/properties/Properties.h"
#include "sys/System.h"
#include "sys/loop/AlarmTimer.h"

#include <string>
#include <vector>

namespace quarn {

QUARN_REGISTER_CLASS(IACProxy, Object);

namespace {

constexpr int WaitStepMs = 100;

void openConnection(IACProxyImpl& impl, const PotString& address)
{
    std::string_view text = address.view();
    std::size_t colon = text.find(':');
    std::string host(text.substr(0, colon));
    // Without a colon the port is 0; "box:8080" gives host "box" and port 8080.
    int port = colon == std::string_view::npos ? 0 : PotString(text.substr(colon + 1)).toInt();
    // This machine's own name is reached through the loopback interface:
    // the servers that announce themselves in session files are local, and
    // the name may not resolve to an address they listen on.
    if (host == Properties().getText("os::node", "localhost").view())
        host = "localhost";
    impl.connect(host, port);
}

} // namespace

IACProxy::IACProxy() : m_impl(std::make_unique<IACProxyImpl>()) {}

IACProxy::~IACProxy() = default;

bool IACProxy::connectTo(const Pot& address, unsigned timeoutSeconds)
{
    return connect(address, timeoutSeconds, true);
}

bool IACProxy::tryConnectTo(const Pot& address, unsigned timeoutSeconds)
{
    return connect(address, timeoutSeconds, false);
}

bool IACProxy::connect(const Pot& address, unsigned timeoutSeconds, bool untilTimeLimit)
{
    if (address.isNull())
        return false;

    // What an earlier call left behind (a failed attempt, a connection the
    // peer closed) would otherwise be waited on for ever: start afresh.
    if (m_impl->state() == TcpClient::Failed || m_impl->state() == TcpClient::PeerClosed)
        m_impl->close();

    // The wait watches the connection, and later the alarm timer too, so either can end a step
    // early.
    std::vector<SysEventHandler*> handlers{m_impl.get()};
    std::unique_ptr<AlarmTimer> timer;
    // From Unconnected an attempt is started and the loop looks at the new state at once, without
    // waiting.
    while (m_impl->state() != TcpClient::Connected) {
        if (m_impl->state() == TcpClient::Unconnected) {
            openConnection(*m_impl, address.asString());
            continue;
        }
        // Connecting, or an attempt that failed: only the time limit ends
        // the wait from here.
        if (timeoutSeconds == 0)
            return false;
        // When waitFor gives false, the wait ends without a connection.
        if (!System().waitFor(handlers, EventSets::AllButWork, WaitStepMs))
            return false;
        // Only tryConnectTo() gives up on Failed; connectTo() stays in the loop until the timer
        // fires.
        if (!untilTimeLimit && m_impl->state() == TcpClient::Failed)
            return false;
        if (timeoutSeconds == NoTimeLimit)
            continue;
        // The timer is made only after the first step and checked only after each later one, so
        // the wait can run somewhat past the limit.
        if (!timer) {
            timer = std::make_unique<AlarmTimer>(static_cast<long>(timeoutSeconds));
            handlers.push_back(timer.get());
        } else if (timer->isFired()) {
            return false;
        }
    }
    return true;
}

bool IACProxy::connectByName(std::string_view name, unsigned timeoutSeconds)
{
    return connectTo(Pot(IACSessionFiles::findAddress(name)), timeoutSeconds);
}

IACResult IACProxy::call(std::string_view service, std::string_view method, const Pot& params)
{
    int limitMs = m_callTimeLimitMs;
    if (m_deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*m_deadline - Deadline::clock::now());
        if (left.count() <= 0)
            return IACResult(IACExecError("No answer in time"));
        // A negative limit means none, so the time left is used; with a 5000 ms limit and 1200 ms
        // left, the call gets 1200.
        if (limitMs < 0 || left.count() < limitMs)
            limitMs = static_cast<int>(left.count());
    }
    m_impl->setCallTimeLimit(limitMs);
    std::string path;
    path.reserve(service.size() + 1);
    path += '/';
    path += service;
    return IACResult(m_impl->call(path, method, params));
}

void IACProxy::setCallTimeLimit(int milliseconds)
{
    m_callTimeLimitMs = milliseconds;
}

void IACProxy::setOnConnectionLost(std::function<void()> callback)
{
    m_impl->setOnConnectionLost(std::move(callback));
}

std::function<void()> IACProxy::onConnectionLost() const
{
    return m_impl->onConnectionLost();
}

void IACProxy::reopenLater()
{
    m_impl->abandonLostConnection();
}

bool IACProxy::isConnected() const
{
    // An abandoned connection that has fallen back to Unconnected counts as connected, the state
    // reopenLater() leads to.
    return m_impl->isConnected() || (m_impl->isAbandoned() && m_impl->state() == TcpClient::Unconnected);
}

bool IACProxy::isReady() const
{
    return isIdle() && isProcessIdle();
}

bool IACProxy::isProcessIdle()
{
    return HTTPConnection::busyCount() == 0;
}

bool IACProxy::isIdle() const
{
    return m_impl->exchangeState() == HTTPConnection::Idle;
}

} // namespace quarn
