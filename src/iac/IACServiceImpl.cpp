#include "iac/IACServiceImpl.h"

#include "base/object/Class.h"
#include "base/pot/PotDict.h"
#include "iac/IACAuthenticationHandler.h"
#include "iac/IACHandler.h"
#include "iac/IACServiceDispatcher.h"
#include "iac/IACServiceInterface.h"
#include "iac/IACSessionFiles.h"
#include "net/http/HTTPConnection.h"
#include "net/http/HTTPServer.h"
#include "services/framework/InitServiceCommand.h"
#include "services/log/LOGService.h"
#include "services/properties/Properties.h"

#include <filesystem>

namespace quarn {

QUARN_REGISTER_CLASS(IACServiceImpl, SFBaseServiceImpl);

// Creates the service's prototype when start-up runs the commands.
static InitServiceCommand<IACServiceImpl> s_initIACService;

namespace {

std::string routeOf(std::string_view name)
{
    return "/" + std::string(name);
}

// The directory's real name (links and dots resolved) once it exists.
std::string resolvedText(const Path& directory)
{
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(directory.nativeText(), error);
    return error ? directory.nativeText() : resolved.string();
}

void setSessionProperty(const std::string& session)
{
    Properties properties;
    Pot space = properties.getNamespace("quarn");
    if (space.isKind(PotKind::Dict)) {
        // In place: every reader of the namespace sees the new entry.
        PotDict(space).set("session", Pot(session), InPlace::Yes);
        return;
    }
    PotDict fresh;
    fresh.set("session", Pot(session));
    properties.setNamespace("quarn", fresh);
}

} // namespace

IACServiceImpl::IACServiceImpl() : SFBaseServiceImpl("IAC") {}

IACServiceImpl::IACServiceImpl(Registration registration) : SFBaseServiceImpl("IAC", registration) {}

IACServiceImpl::~IACServiceImpl()
{
    stop();
    // The handlers go now, each dropping its reference on its dispatcher.
    m_registry.clear();
}

bool IACServiceImpl::start(std::string_view serviceName, int port)
{
    if (m_server)
        return false;

    auto server = std::make_unique<HTTPServer>();
    // The body limit of requests served, and of answers read by the calls
    // made from now on.
    const std::int32_t maxBody =
        Properties().getInt("http::maxBodyBytes", static_cast<std::int32_t>(HTTPConnection::DefaultMaxBodyBytes));
    const std::size_t bodyLimit = maxBody > 0 ? static_cast<std::size_t>(maxBody) : HTTPConnection::DefaultMaxBodyBytes;
    server->setMaxBodyBytes(bodyLimit);
    HTTPConnection::setDefaultMaxBodyBytes(bodyLimit);
    if (!server->listen(port))
        return false;
    m_server = std::move(server);
    const int usedPort = m_server->port();

    // Guarded before anything can fail: a server left open by a failure
    // below still serves whatever is added to it later. The check covers
    // every request, whatever its content type: a guard on "text/xml" alone
    // would let any other type through.
    if (!Properties().getBool("args::remote", false))
        m_server->setServerAuthenticationHandler(adoptRef(new IACAuthenticationHandler));

    m_selfName = std::string(serviceName);

    if (IACSessionFiles::isTrusted()) {
        Path directory = IACSessionFiles::directory(usedPort);
        if (!IACSessionFiles::makeDirectory(directory))
            return false;
        setSessionProperty(resolvedText(directory));
        LOGService().log(0, "IAC",
                         "Server=" + std::string(serviceName) + ", Session="
                             + Properties().getText("quarn::session").str() + ", Port=" + std::to_string(usedPort));
        Path file = directory;
        file.append(serviceName);
        // A file that cannot be written leaves the service started all the
        // same: it only cannot be found by others.
        IACSessionFiles::writePort(file, usedPort);
        m_sessionFile = file;
    } else {
        // Start-up refused the per-user directory: announcing the server
        // there would let whoever controls it see or redirect it.
        LOGService().log(0, "IAC",
                         "Server=" + std::string(serviceName) + ", Session=, Port=" + std::to_string(usedPort));
    }

    m_interfaceDispatcher = adoptRef(new IACServiceInterface(this));
    addDispatcher("IAC", m_interfaceDispatcher.get());
    return true;
}

void IACServiceImpl::stop()
{
    if (!m_server)
        return;

    // "IAC" goes together with its dispatcher, so nothing can reach the
    // dispatcher once it is deleted.
    removeDispatcher("IAC");
    m_interfaceDispatcher = nullptr;

    // The routes go with the server; the registry keeps the handlers (and
    // their dispatchers) without a route.
    m_server->close();
    m_server.reset();
    m_selfName.reset();

    if (!m_sessionFile.isEmpty()) {
        IACSessionFiles::remove(m_sessionFile);
        m_sessionFile = Path();
    }
}

std::string IACServiceImpl::serverAddress() const
{
    return Properties().getText("os::node", "localhost").str() + ":" + std::to_string(port());
}

int IACServiceImpl::port() const
{
    return m_server ? m_server->port() : -1;
}

bool IACServiceImpl::addDispatcher(std::string_view name, IACServiceDispatcher* dispatcher)
{
    if (!dispatcher || !m_server)
        return false;
    if (m_registry.find(name) != m_registry.end() || (m_selfName && name == "self"))
        return false;
    Ref<IACHandler> handler = adoptRef(new IACHandler(dispatcher));
    if (!m_server->addRequestHandler(routeOf(name), handler))
        return false;
    m_registry[std::string(name)].handler = std::move(handler);
    return true;
}

Ref<IACServiceDispatcher> IACServiceImpl::removeDispatcher(std::string_view name)
{
    auto found = m_registry.find(name);
    if (found == m_registry.end())
        return nullptr;
    Ref<IACHandler> handler = std::move(found->second.handler);
    if (m_server && m_server->requestHandlerForPath(routeOf(found->first)) == handler.get())
        (void)m_server->removeRequestHandler(routeOf(found->first));
    m_registry.erase(found);
    if (!handler)
        return nullptr;
    // A handler serving a call right now (a dispatcher removing itself)
    // lives on in the connection's reference until it has answered.
    return Ref<IACServiceDispatcher>(handler->dispatcher());
}

IACServiceDispatcher* IACServiceImpl::findDispatcher(std::string_view name) const
{
    auto found = m_registry.find(name);
    return found == m_registry.end() || !found->second.handler ? nullptr : found->second.handler->dispatcher();
}

std::vector<std::string> IACServiceImpl::dispatcherNames() const
{
    std::vector<std::string> names;
    names.reserve(m_registry.size());
    for (const auto& [name, entry] : m_registry)
        names.push_back(name);
    return names;
}

} // namespace quarn
