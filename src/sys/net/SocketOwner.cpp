#include "sys/net/SocketOwner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quarn::SocketOwner {

namespace {

// The states (as the kernel numbers them) of a socket at the far end of a
// connection just accepted: established, or still finishing the handshake
// on its side. A peer that has shut down its sending half after its request
// (FIN-WAIT-1 or -2) still holds the same socket. Any other state is not
// the peer's end of this connection: a listener that took over the peer's
// port, say, or a socket that only waits out its last packets.
constexpr unsigned Established = 1;
constexpr unsigned SynSent = 2;
constexpr unsigned SynReceived = 3;
constexpr unsigned FinWait1 = 4;
constexpr unsigned FinWait2 = 5;

bool isConnectionState(unsigned state)
{
    return state == Established || state == SynSent || state == SynReceived || state == FinWait1 || state == FinWait2;
}

enum class Found { Owner, NoOwner, Unknown };

struct Lookup {
    Found found = Found::Unknown;
    uid_t uid = 0;
};

// An IPv4 address as the four 32-bit words of an IPv6 one: as itself (first
// word) and in its IPv4-mapped IPv6 form.
struct Address {
    std::uint32_t v4 = 0; // network order, as in in_addr
    std::array<std::uint32_t, 4> mapped{};
};

bool parseAddress(const std::string& text, Address& address)
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    address.v4 = parsed.s_addr;
    address.mapped = {0, 0, htonl(0xffffu), parsed.s_addr};
    return true;
}

Lookup owned(unsigned state, unsigned long inode, uid_t uid)
{
    if (!isConnectionState(state) || inode == 0)
        return {Found::NoOwner, 0};
    return {Found::Owner, uid};
}

// One socket for every question, opened ahead of need: when a server has
// used up its descriptors, accepting a connection takes the last one, and
// the question about that connection must still be asked.
int s_netlink = -1;
std::uint32_t s_sequence = 0;

void dropNetlinkSocket()
{
    if (s_netlink >= 0)
        ::close(s_netlink);
    s_netlink = -1;
}

int netlinkSocket()
{
    if (s_netlink < 0) {
        // A forked child asks through a socket of its own: answers to the
        // parent's questions must not reach it, nor its answers the parent.
        // It lets go of the inherited one at once.
        static const bool droppedInChildren = ::pthread_atfork(nullptr, nullptr, dropNetlinkSocket) == 0;
        if (!droppedInChildren)
            return -1;
        s_netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    }
    return s_netlink;
}

// Whether the socket found has the ends asked for: both addresses and both
// ports (a listener's far end is all zeros).
bool sameEnds(const inet_diag_sockid& found, const inet_diag_sockid& asked, int family)
{
    const std::size_t bytes = family == AF_INET ? sizeof(std::uint32_t) : sizeof found.idiag_src;
    return found.idiag_sport == asked.idiag_sport && found.idiag_dport == asked.idiag_dport
           && std::memcmp(found.idiag_src, asked.idiag_src, bytes) == 0
           && std::memcmp(found.idiag_dst, asked.idiag_dst, bytes) == 0;
}

Lookup askNetlink(int family, const Address& peer, int peerPort, const Address& local, int localPort)
{
    const int fd = netlinkSocket();
    if (fd < 0)
        return {};
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = ++s_sequence;
    inet_diag_req_v2& request = message.request;
    request.sdiag_family = static_cast<std::uint8_t>(family);
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0u;
    // The socket looked for: its own end is the peer's, its far end ours.
    request.id.idiag_sport = htons(static_cast<std::uint16_t>(peerPort));
    request.id.idiag_dport = htons(static_cast<std::uint16_t>(localPort));
    if (family == AF_INET) {
        request.id.idiag_src[0] = peer.v4;
        request.id.idiag_dst[0] = local.v4;
    } else {
        std::memcpy(request.id.idiag_src, peer.mapped.data(), sizeof request.id.idiag_src);
        std::memcpy(request.id.idiag_dst, local.mapped.data(), sizeof request.id.idiag_dst);
    }
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    Lookup result;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel)
        != static_cast<ssize_t>(sizeof message)) {
        dropNetlinkSocket(); // opened afresh for the next question
        return result;
    }
    // The kernel answers within the send: the reply is queued already,
    // behind any left from an earlier question that went wrong, which are
    // read past (they carry another sequence number).
    alignas(nlmsghdr) char reply[8192];
    for (;;) {
        const ssize_t length = ::recv(fd, reply, sizeof reply, MSG_DONTWAIT);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return result;
        int left = static_cast<int>(length);
        for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq != message.header.nlmsg_seq)
                continue;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
                return result; // an error (no such socket, no such interface) or the end
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return result;
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            // The kernel's lookup falls back to a listener on the peer's
            // address and port: only the socket with exactly these two ends
            // is the peer's.
            return sameEnds(found->id, request.id, family)
                       ? owned(found->idiag_state, found->idiag_inode, found->idiag_uid)
                       : Lookup{Found::NoOwner, 0};
        }
    }
    return result;
}

bool hexWords(const char* text, std::size_t words, std::uint32_t* out)
{
    for (std::size_t i = 0; i < words; ++i) {
        char piece[9] = {};
        std::memcpy(piece, text + i * 8, 8);
        char* end = nullptr;
        out[i] = static_cast<std::uint32_t>(std::strtoul(piece, &end, 16));
        if (end != piece + 8)
            return false;
    }
    return true;
}

// One table of /proc/net: each line gives a socket's own address and port,
// its far address and port, its state, owner and inode. The addresses are
// printed word by word as the kernel stores them, so a word read back
// compares with the in-memory word of an address.
Lookup readProcTable(const char* path, bool v6, const Address& peer, int peerPort, const Address& local, int localPort)
{
    std::FILE* table = std::fopen(path, "re");
    if (!table)
        return {};
    const std::size_t words = v6 ? 4 : 1;
    Lookup result{Found::NoOwner, 0};
    bool readable = false;
    char line[512];
    if (std::fgets(line, sizeof line, table)) // the column titles
        readable = true;
    while (std::fgets(line, sizeof line, table)) {
        char own[33] = {}, far[33] = {};
        unsigned ownPort = 0, farPort = 0, state = 0;
        unsigned long uid = 0, inode = 0;
        if (std::sscanf(line, " %*u: %32[0-9A-Fa-f]:%x %32[0-9A-Fa-f]:%x %x %*x:%*x %*x:%*x %*x %lu %*d %lu", own,
                        &ownPort, far, &farPort, &state, &uid, &inode)
            != 7)
            continue;
        if (static_cast<int>(ownPort) != peerPort || static_cast<int>(farPort) != localPort)
            continue;
        if (std::strlen(own) != words * 8 || std::strlen(far) != words * 8)
            continue;
        std::uint32_t ownWords[4] = {}, farWords[4] = {};
        if (!hexWords(own, words, ownWords) || !hexWords(far, words, farWords))
            continue;
        const std::uint32_t* peerWords = v6 ? peer.mapped.data() : &peer.v4;
        const std::uint32_t* localWords = v6 ? local.mapped.data() : &local.v4;
        if (std::memcmp(ownWords, peerWords, words * 4) != 0 || std::memcmp(farWords, localWords, words * 4) != 0)
            continue;
        result = owned(state, inode, static_cast<uid_t>(uid));
        break;
    }
    std::fclose(table);
    if (!readable)
        return {};
    return result;
}

bool endpointsOf(const TcpEndpoints& endpoints, Address& peer, Address& local)
{
    return parseAddress(endpoints.peerHost, peer) && parseAddress(endpoints.localHost, local) && endpoints.peerPort > 0
           && endpoints.localPort > 0;
}

std::optional<uid_t> answer(const Lookup& lookup)
{
    if (lookup.found == Found::Owner)
        return lookup.uid;
    return std::nullopt;
}

Lookup throughNetlink(const TcpEndpoints& endpoints)
{
    Address peer, local;
    if (!endpointsOf(endpoints, peer, local))
        return {Found::NoOwner, 0};
    // An IPv6 socket speaking a mapped address may hold the peer's end when
    // the IPv4 table has none.
    Lookup result;
    for (int family : {AF_INET, AF_INET6}) {
        Lookup lookup = askNetlink(family, peer, endpoints.peerPort, local, endpoints.localPort);
        if (lookup.found == Found::Owner)
            return lookup;
        if (lookup.found == Found::NoOwner)
            result = lookup;
    }
    return result;
}

Lookup throughProc(const TcpEndpoints& endpoints)
{
    Address peer, local;
    if (!endpointsOf(endpoints, peer, local))
        return {Found::NoOwner, 0};
    Lookup v4 = readProcTable("/proc/net/tcp", false, peer, endpoints.peerPort, local, endpoints.localPort);
    if (v4.found == Found::Owner)
        return v4;
    Lookup v6 = readProcTable("/proc/net/tcp6", true, peer, endpoints.peerPort, local, endpoints.localPort);
    if (v6.found == Found::Owner)
        return v6;
    if (v4.found == Found::Unknown && v6.found == Found::Unknown)
        return {};
    return {Found::NoOwner, 0};
}

} // namespace

void prepare()
{
    netlinkSocket();
}

std::optional<uid_t> ofPeer(const TcpEndpoints& endpoints)
{
    Lookup lookup = throughNetlink(endpoints);
    if (lookup.found == Found::Unknown)
        lookup = throughProc(endpoints);
    return answer(lookup);
}

std::optional<uid_t> ofPeerThroughNetlink(const TcpEndpoints& endpoints)
{
    return answer(throughNetlink(endpoints));
}

std::optional<uid_t> ofPeerThroughProc(const TcpEndpoints& endpoints)
{
    return answer(throughProc(endpoints));
}

} // namespace quarn::SocketOwner
