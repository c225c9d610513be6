/*
 * Resolves a host name to IPv4 text through the system resolver, and blends two packed colours;
 * the two functions share no state.
 */
#include "util/desktopWrappers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <netdb.h>
#include <sys/socket.h>

namespace kiv {

std::string hostAddressOf(const std::string& name) {
    if (name.empty()) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
    char text[INET_ADDRSTRLEN] = "";
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // The text is made before freeaddrinfo, since `address` points into the list that call frees.
    const bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    return ok ? text : "";
}

Tcolor mixColors(Tcolor a, Tcolor b, double ratio) {
    ratio = std::clamp(ratio, 0.0, 1.0);
    Tcolor out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double from = double((a >> shift) & 0xFF), to = double((b >> shift) & 0xFF);
        // Channels of 100 and 201 at ratio 0.5 give 150.5, which lround takes to 151.
        out |= Tcolor(std::lround(from + (to - from) * ratio)) << shift;
    }
    return out;
}

} // namespace kiv
