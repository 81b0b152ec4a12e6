#pragma once

#include "base/object/Object.h"
#include "net/iacrecords/IACResult.h"

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

namespace quarn {

class IACProxyImpl;
class Pot;

/// The client side of inter-application communication: one connection to
/// another application's IAC server, over which the methods of its services
/// are called. Every answer is an IACResult; failures are error results.
class IACProxy : public Object {
public:
    QUARN_OBJECT(IACProxy);

    /// A timeout meaning "no limit".
    static constexpr unsigned NoTimeLimit = std::numeric_limits<unsigned>::max();

    IACProxy();
    ~IACProxy() override;

    /// Connects to `address`, a string "host:port"; a host equal to this
    /// machine's node name ("os::node") is reached as "localhost". Runs the
    /// event loop nested (every event type, 100 ms at a time) until the
    /// connection is up, for at most `timeoutSeconds` (0: only starts the
    /// connection; NoTimeLimit: until the loop is told to stop). A failed
    /// attempt is not repeated within one call; a later call starts afresh.
    /// True when connected.
    bool connectTo(const Pot& address, unsigned timeoutSeconds);
    /// The same, except that an attempt that fails (a port where nobody
    /// listens refuses at once) ends the wait at once, with false.
    bool tryConnectTo(const Pot& address, unsigned timeoutSeconds);
    /// connectTo() the server that the current session's file for `name`
    /// names (see IACSessionFiles). Without such a file the attempt goes to
    /// an empty address and fails when the time limit runs out.
    bool connectByName(std::string_view name, unsigned timeoutSeconds);

    /// Calls `method` of `service` (at the path "/" + service) with the
    /// elements of `params`, waiting for the answer while the event loop
    /// runs nested. A broken connection or a fault gives an error result.
    IACResult call(std::string_view service, std::string_view method, const Pot& params);

    using Deadline = std::chrono::steady_clock::time_point;

    /// The time limit of each later call, in milliseconds (-1: none).
    void setCallTimeLimit(int milliseconds);
    /// A moment by which every later call must be over (a start-up or
    /// shutdown sequence of calls sharing one limit); a call made after it
    /// fails at once. std::nullopt lifts it.
    void setCallDeadline(std::optional<Deadline> deadline) { m_deadline = deadline; }
    std::optional<Deadline> callDeadline() const { return m_deadline; }
    /// Called when the peer ends the connection or it fails (not when this
    /// side gives it up).
    void setOnConnectionLost(std::function<void()> callback);
    std::function<void()> onConnectionLost() const;
    /// After the peer ended the connection (or it failed) during one call
    /// that may not end the session: the next call connects again.
    void reopenLater();

    /// Connected, or between an abandoned call and the next call, which
    /// opens the connection again.
    bool isConnected() const;
    /// True when no exchange is in progress, neither on this connection nor
    /// anywhere else in the process.
    bool isReady() const;
    /// True when no exchange is in progress anywhere in the process: no
    /// call of ours waits for its answer and no call to us is being served.
    static bool isProcessIdle();
    /// True when no exchange is in progress on this connection (the process
    /// may be serving a peer's call meanwhile).
    bool isIdle() const;

    IACProxyImpl* impl() const { return m_impl.get(); }

private:
    bool connect(const Pot& address, unsigned timeoutSeconds, bool untilTimeLimit);

    std::unique_ptr<IACProxyImpl> m_impl;
    int m_callTimeLimitMs = -1;
    std::optional<Deadline> m_deadline;
};

} // namespace quarn
