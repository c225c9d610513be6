/*
 * Picks one IPv4 address to advertise from those on the machine's interfaces, keeping the choice
 * apart from the system query so that it works on any list.
 */
#include "httpserver/localAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace kiv {

std::string preferredAddressOf(const std::vector<std::string>& addresses) {
    for (const std::string& a : addresses)
        if (!isLocalAddress(a)) return a;
    return addresses.empty() ? std::string() : addresses.back();
}

std::vector<std::string> localIpv4Addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    // Failure looks like having no addresses: preferredAddress then returns "".
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may have no address, so the null test must precede the family read.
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
