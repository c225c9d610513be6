#include "httpserver/localAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace kiv {

bool isLocalAddress(std::string_view ip) {
    in_addr a;
    std::string text(ip);
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    uint32_t v = ntohl(a.s_addr);
    uint32_t first = v >> 24;
    auto in = [v](uint32_t net, int bits) { return (v >> (32 - bits)) == (net >> (32 - bits)); };
    return first == 0 || first == 10 || first == 23 || first == 127 || in(0xC0A80000, 16) ||
           in(0xC0000200, 24) || in(0xA9FE0000, 16) || in(0xAC100000, 12);
}

std::string preferredAddressOf(const std::vector<std::string>& addresses) {
    for (const std::string& a : addresses)
        if (!isLocalAddress(a)) return a;
    return addresses.empty() ? std::string() : addresses.back();
}

std::vector<std::string> localIpv4Addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        auto* sin = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) out.emplace_back(text);
    }
    freeifaddrs(list);
    return out;
}

std::string preferredAddress() {
    return preferredAddressOf(localIpv4Addresses());
}

} // namespace kiv
