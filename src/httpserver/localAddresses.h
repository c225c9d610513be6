#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// True for a dotted IPv4 address in a private, loopback, link-local, documentation or
// "this network" block: first octet 0, 10, 23 or 127, or inside 192.168.0.0/16, 192.0.2.0/24,
// 169.254.0.0/16 or 172.16.0.0/12. Anything that is not a dotted IPv4 address is not local.
bool isLocalAddress(std::string_view ip);

// The address to advertise from a list of local IPv4 addresses: "" for none, the only one, the
// first that is not local, or else the last of the list.
std::string preferredAddressOf(const std::vector<std::string>& addresses);

// The machine's local IPv4 addresses (from getifaddrs), in the order the system lists them.
std::vector<std::string> localIpv4Addresses();

// preferredAddressOf(localIpv4Addresses()).
std::string preferredAddress();

} // namespace kiv
