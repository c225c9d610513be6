#pragma once

// What /proc tells about sockets and processes. Only processes this user may inspect are seen;
// the others count as unknown.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The socket inodes listening on TCP `port` in the text of /proc/net/tcp or /proc/net/tcp6.
std::vector<std::uint64_t> listeningInodes(std::string_view procNetTcp, int port);
// The process holding a socket that listens on TCP `port` (IPv4 or IPv6), -1 when unknown.
int listeningPortOwner(int port);
// The executable of process `pid`, "" when unknown.
std::string processExecutable(int pid);

} // namespace kiv
