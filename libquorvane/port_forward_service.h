#pragma once

// Port forwarding of simulated sessions. Every rule listens on 127.0.0.1 at its local port and
// carries each accepted connection's bytes both ways to the rule's host and port as the peer
// reaches them. The simulated peer is this computer, so only loopback hosts are reached
// ("localhost", 127.0.0.0/8, "::1"); a connection to any other host is closed at once and logged.
// A peer's rules live in its record ("port_forwards": [[local port, host, remote port], ...]); a
// port-forward session listens on all of them from its start. An RDP session listens on a free
// local port and forwards to the peer's own RDP port (its option "rdp_port", else 3389).
// Closing a rule or the session closes its listener and every connection it carried.

#include <string>
#include <vector>

namespace standin {

void registerPortForwardOperations();

// A session was added: a port-forward or RDP session starts listening.
void startSessionTunnels(const std::string& sessionId, const std::string& peerId, bool isPortForward,
                         bool isRdp);
// Why stored rules of the session could not listen at its start (one line each), once; "" when all do.
std::string takeSessionTunnelFailures(const std::string& sessionId);
void closeSessionTunnels(const std::string& sessionId);
// The local ports the session listens on, in rule order.
std::vector<int> sessionTunnelPorts(const std::string& sessionId);

} // namespace standin
