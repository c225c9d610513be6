/*
 * Tests an IPv4 address against fixed blocks by its leading bits; text is parsed to a number
 * first.
 */
#include "platform/addressText.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>

namespace kiv {

bool isLocalAddressNumber(std::uint32_t v) {
    const std::uint32_t first = v >> 24;
    const auto in = [v](std::uint32_t net, int bits) { return (v >> (32 - bits)) == (net >> (32 - bits)); };
    return first == 0 || first == 10 || first == 23 || first == 127 || in(0xC0A80000, 16) ||
           in(0xC0000200, 24) || in(0xA9FE0000, 16) || in(0xAC100000, 12);
}

bool isLocalAddress(std::string_view ip) {
    in_addr a;
    const std::string text(ip);
    return inet_pton(AF_INET, text.c_str(), &a) == 1 && isLocalAddressNumber(ntohl(a.s_addr));
}

} // namespace kiv
