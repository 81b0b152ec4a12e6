#pragma once

#include <string>

namespace quarn {

/// Both ends of one accepted TCP connection, as the accept and the socket
/// itself tell them: the peer's dotted address and port, and the local
/// address and port that it reached.
struct TcpEndpoints {
    std::string peerHost;
    int peerPort = 0;
    std::string localHost;
    int localPort = 0;
};

} // namespace quarn
