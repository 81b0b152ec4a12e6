#include "iac/IACAuthenticationHandler.h"

#include "base/object/Class.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPConnection.h"
#include "services/properties/Properties.h"
#include "sys/net/SocketOwner.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace quarn {

QUARN_REGISTER_CLASS(IACAuthenticationHandler, HTTPAuthenticationHandler);

namespace {

// The alias names of `node`. getaddrinfo() has no place for them, so the
// older interface is asked for this part alone; its reentrant form needs a
// caller's buffer, grown while the resolver says it is too small.
PotArray aliasesOf(const std::string& node)
{
    PotArray aliases;
    std::vector<char> buffer(1024);
    hostent entry{};
    hostent* found = nullptr;
    int error = 0;
    while (gethostbyname_r(node.c_str(), &entry, buffer.data(), buffer.size(), &found, &error) == ERANGE
           && buffer.size() < 1024 * 1024)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->h_aliases)
        return aliases;
    for (char** alias = found->h_aliases; *alias; ++alias)
        aliases.append(Pot(static_cast<const char*>(*alias)));
    return aliases;
}

bool contains(const Pot& list, std::string_view peer)
{
    // From the last element to the first, as the lists were always walked.
    for (std::size_t index = list.size(); index > 0; --index) {
        Pot entry = list.at(index - 1);
        if (entry.isKind(PotKind::String) && entry.asString().view() == peer)
            return true;
    }
    return false;
}

} // namespace

IACAuthenticationHandler::IACAuthenticationHandler()
    : m_hostInfo(resolve(Properties().getText("os::node", "localhost").view()))
    , m_user(::geteuid())
{
    SocketOwner::prepare();
}

IACAuthenticationHandler::IACAuthenticationHandler(const Pot& hostInfo)
    : m_hostInfo(hostInfo.isKind(PotKind::Dict) ? hostInfo : Pot(PotDict()))
    , m_user(::geteuid())
{
    SocketOwner::prepare();
}

IACAuthenticationHandler::~IACAuthenticationHandler() = default;

Pot IACAuthenticationHandler::resolve(std::string_view node)
{
    PotDict info;
    const std::string name(node);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* first = nullptr;
    if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &first) != 0 || !first)
        return info;

    PotArray addresses;
    std::vector<std::string> seen;
    for (addrinfo* entry = first; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            continue;
        // One entry per address, not one per socket type the resolver
        // offers for it.
        if (std::find(seen.begin(), seen.end(), text) != seen.end())
            continue;
        seen.emplace_back(text);
        addresses.append(Pot(static_cast<const char*>(text)));
    }
    const char* canonical = first->ai_canonname ? first->ai_canonname : name.c_str();
    info.set("name", Pot(canonical));
    freeaddrinfo(first);

    info.set("aliases", aliasesOf(name));
    info.set("addr_list", addresses);
    return info;
}

bool IACAuthenticationHandler::admits(std::string_view peer) const
{
    if (peer == "localhost" || peer == "127.0.0.1")
        return true;
    Pot name = m_hostInfo.at("name");
    if (name.isKind(PotKind::String) && name.asString().view() == peer)
        return true;
    return contains(m_hostInfo.at("aliases"), peer) || contains(m_hostInfo.at("addr_list"), peer);
}

bool IACAuthenticationHandler::authenticate(HTTPConnection& connection, const HTTPRequest&)
{
    return admits(connection.hostName());
}

bool IACAuthenticationHandler::admitsPeer(const TcpEndpoints& endpoints)
{
    if (!admits(endpoints.peerHost))
        return false;
    // Every address admitted is this machine's, so the peer's socket is in
    // this machine's socket table, with its owner.
    std::optional<uid_t> owner = SocketOwner::ofPeer(endpoints);
    return owner && *owner == m_user;
}

} // namespace quarn
