#pragma once

// isLocalAddress, the rule used here, comes with platform/addressText.h.
#include "platform/addressText.h"

#include <string>
#include <vector>

namespace kiv {

// The address to advertise from a list of local IPv4 addresses: "" for none, the only one, the
// first that is not local, or else the last of the list.
std::string preferredAddressOf(const std::vector<std::string>& addresses);

// The machine's local IPv4 addresses (from getifaddrs), in the order the system lists them.
std::vector<std::string> localIpv4Addresses();

// preferredAddressOf(localIpv4Addresses()).
std::string preferredAddress();

} // namespace kiv
