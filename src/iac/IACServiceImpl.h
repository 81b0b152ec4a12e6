#pragma once

#include "base/object/Ref.h"
#include "base/pot/Pot.h"
#include "base/pot/PotString.h"
#include "services/framework/SFBaseServiceImpl.h"
#include "sys/fs/Path.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class HTTPServer;
class IACHandler;
class IACServiceDispatcher;
class IACServiceInterface;

/// The implementation of the service "IAC": this program's IAC server.
///
/// It owns an HTTP server and a registry of named dispatchers, each reached
/// over XML-RPC at "/" followed by its name, and announces the server in a
/// session file (see IACSessionFiles). It serves the session-control
/// service "IAC" itself.
///
/// Made once by the service framework; reach it through IACService.
class IACServiceImpl : public SFBaseServiceImpl {
public:
    QUARN_OBJECT(IACServiceImpl);

    /// The working instance: closed, interactive, not silent.
    IACServiceImpl();
    /// The prototype, owned by the factory.
    explicit IACServiceImpl(Registration);
    /// Stops the server if it runs, then drops every dispatcher.
    ~IACServiceImpl() override;

    /// Opens the server on `port` (0: the system chooses), writes the
    /// session file for `serviceName`, registers "IAC" and guards the server
    /// so that only this machine is served (unless "args::remote" is true).
    /// False when a server was open already (nothing changes), or when the
    /// session directory cannot be made (the server stays open, nothing else
    /// is registered).
    virtual bool start(std::string_view serviceName, int port);
    /// Closes the server, withdraws "IAC" and removes the session file and
    /// its directory when empty. Nothing when no server is open. Other names
    /// stay in the registry without a route.
    virtual void stop();
    bool isRunning() const { return m_server != nullptr; }
    /// "os::node" (default "localhost"), ":" and the server's port; the port
    /// is -1 when no server is open.
    virtual std::string serverAddress() const;
    /// The server's port, or -1.
    int port() const;

    /// Routes "/" + `name` to `dispatcher` through a new IACHandler, which
    /// takes a reference on it. False for a null dispatcher, when no server
    /// is open, or when the name is taken.
    virtual bool addDispatcher(std::string_view name, IACServiceDispatcher* dispatcher);
    /// Withdraws the name and its route; the dispatcher that served it (null
    /// when the name was not registered). The handler's reference is dropped:
    /// the caller's reference, if any, is what keeps the dispatcher alive.
    virtual Ref<IACServiceDispatcher> removeDispatcher(std::string_view name);
    /// The dispatcher registered under `name`, or null.
    IACServiceDispatcher* findDispatcher(std::string_view name) const;

    /// The registered names, without "self", in the registry's order.
    std::vector<std::string> dispatcherNames() const;
    /// The name given to start(); nothing when closed.
    const std::optional<std::string>& selfName() const { return m_selfName; }
    /// The session file written by start(); empty when none was written.
    const Path& sessionFile() const { return m_sessionFile; }
    HTTPServer* server() const { return m_server.get(); }

    bool interactiveMode() const { return m_interactiveMode; }
    void setInteractiveMode(bool on) { m_interactiveMode = on; }
    bool silentMode() const { return m_silentMode; }
    void setSilentMode(bool on) { m_silentMode = on; }

private:
    // Each name's handler, owned here for the life of the name; the
    // server's route holds a reference while the server is open.
    struct Entry {
        Ref<IACHandler> handler;
    };

    void publishSession(const Path& directory);

    std::unique_ptr<HTTPServer> m_server;
    std::map<std::string, Entry, std::less<>> m_registry;
    // The registry's "self" entry: the service name given to start().
    std::optional<std::string> m_selfName;
    Ref<IACServiceInterface> m_interfaceDispatcher;
    Path m_sessionFile;
    bool m_interactiveMode = true;
    bool m_silentMode = false;
};

} // namespace quarn
