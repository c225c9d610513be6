#pragma once
// Which IPv4 addresses count as local: the rule the server library advertises addresses by and
// the "lan" piece of address masks matches with.

#include <cstdint>
#include <string_view>

namespace kiv {

// True for an address (host byte order) in a private, loopback, link-local, documentation or
// "this network" block: first octet 0, 10, 23 or 127, or inside 192.168.0.0/16, 192.0.2.0/24,
// 169.254.0.0/16 or 172.16.0.0/12.
bool isLocalAddressNumber(std::uint32_t address);

// The same rule on a dotted IPv4 address; anything that is not one is not local.
bool isLocalAddress(std::string_view ip);

} // namespace kiv
