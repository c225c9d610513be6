#pragma once
// Client-address masks: bans, addresses that are not logged, trusted proxies, per-account
// restrictions. They run on every request, so matching takes the texts in place, allocates
// nothing, and converts range and prefix ends through a process-wide cache.
//
// A mask is a list of pieces separated by ";" (blanks around a piece ignored), optionally
// preceded by backslashes, each inverting the result once. A piece is
//   "lan"       any letter case: the address is a local one;
//   "A-B"       an inclusive range of dotted addresses;
//   "A/N"       the addresses sharing the top N bits with A;
//   otherwise   a wildcard pattern over the address text ("192.168.*", "10.0.?.1", "*").
// The last "-" or "/" of a piece decides between range and prefix.

#include <cstdint>
#include <string_view>

namespace kiv {

bool addressMaskMatch(std::string_view mask, std::string_view address);

// Syntax check used by the input paths (options dialog, address services): plain dotted
// decimal addresses, "lan" and ranges; "*" and "?" only when `wildcardsAllowed`. The check
// knows no prefix notation, so "1.2.3.0/24" fails it even though the matcher honours it.
bool addressMaskValid(std::string_view mask, bool wildcardsAllowed);

// The address as a number, first octet most significant, by the classic socket-library text
// rules (shortened and octal forms included); text that does not convert gives 255.255.255.255.
// Results are kept in a process-wide table that is never emptied. Main thread only.
std::uint32_t addressToNumber(std::string_view address);

} // namespace kiv
