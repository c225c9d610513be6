#include "util/addressMasks.h"

#include "platform/addressText.h"
#include "platform/asciiText.h"
#include "util/masks.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

namespace {

constexpr std::uint32_t noAddress = 0xFFFFFFFF;

// The classic socket-library reading (inet_aton): dotted, shortened ("10.1") and octal or hex
// parts are all accepted, as they always were for range and prefix ends.
std::uint32_t parseAddress(std::string_view text) {
    char buffer[64];
    if (text.size() >= sizeof buffer) return noAddress;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    in_addr a{};
    return inet_aton(buffer, &a) ? ntohl(a.s_addr) : noAddress;
}

bool isLan(std::string_view piece) {
    return sameIgnoringCase(piece, "lan");
}

std::size_t stripInversions(std::string_view& mask) {
    std::size_t n = 0;
    while (n < mask.size() && mask[n] == '\\')
        ++n;
    mask.remove_prefix(n);
    return n;
}

// Prefix lengths are read as a plain decimal integer with an optional sign. Lengths outside
// 0-32 ("/33", "/-1") match nothing: such a piece is surely a typing error, and letting it
// match nothing keeps a ban or trust list from widening by accident.
bool prefixMatches(std::uint32_t base, std::string_view lengthText, std::uint32_t address) {
    if (!lengthText.empty() && lengthText[0] == '+') lengthText.remove_prefix(1);
    int bits = 0;
    const auto [end, ec] = std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), bits);
    if (ec != std::errc() || end != lengthText.data() + lengthText.size() || lengthText.empty()) return false;
    if (bits < 0 || bits > 32) return false;
    if (bits == 0) return true;
    return (base >> (32 - bits)) == (address >> (32 - bits));
}

bool pieceMatches(std::string_view piece, std::string_view address) {
    if (piece.empty()) return false;
    if (isLan(piece)) return addressMaskValid(address, false) && isLocalAddressNumber(parseAddress(address));
    const std::size_t split = piece.find_last_of("-/");
    if (split == piece.npos) return wildcardMatch(piece, address, true) > 0;
    const std::uint32_t left = addressToNumber(piece.substr(0, split));
    const std::string_view right = piece.substr(split + 1);
    const std::uint32_t n = addressToNumber(address);
    if (piece[split] == '-') return left <= n && n <= addressToNumber(right);
    return prefixMatches(left, right, n);
}

// One piece of the syntax check; `piece` has no ";".
bool pieceValid(std::string_view piece, bool wildcardsAllowed) {
    if (isLan(piece)) return true;
    const std::size_t dash = piece.find('-');
    if (dash != piece.npos) {
        if (!addressMaskValid(piece.substr(0, dash), false) ||
            !addressMaskValid(piece.substr(dash + 1), false))
            return false;
        piece = piece.substr(0, dash);
    }
    int dots = 0;
    bool wildcarded = false;
    std::size_t octetStart = 0;
    const auto octetValid = [&](std::size_t end) {
        const std::string_view octet = piece.substr(octetStart, end - octetStart);
        if (octet.empty() || octet.find_first_not_of("0123456789") != octet.npos)
            return true; // not a plain number: only the digits of a plain octet are bounded
        unsigned value = 0;
        const auto [p, ec] = std::from_chars(octet.data(), octet.data() + octet.size(), value);
        return ec == std::errc() && value <= 255;
    };
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c >= '0' && c <= '9') continue;
        if (c == '.') {
            if (!octetValid(i)) return false;
            ++dots;
            octetStart = i + 1;
        } else if ((c == '*' || c == '?') && wildcardsAllowed) {
            wildcarded = true;
        } else {
            return false;
        }
    }
    if (!octetValid(piece.size())) return false;
    return dots <= 3 && (wildcarded || dots == 3);
}

// Sorted by text so a lookup is a binary search over the view, with no string built.
using TaddressCache = std::vector<std::pair<std::string, std::uint32_t>>;

TaddressCache& addressCache() {
    static TaddressCache cache;
    return cache;
}

} // namespace

std::uint32_t addressToNumber(std::string_view address) {
    TaddressCache& cache = addressCache();
    const auto at =
        std::lower_bound(cache.begin(), cache.end(), address,
                         [](const auto& entry, std::string_view key) { return entry.first < key; });
    if (at != cache.end() && at->first == address) return at->second;
    const std::uint32_t n = parseAddress(address);
    cache.emplace(at, std::string(address), n);
    return n;
}

bool addressMaskMatch(std::string_view mask, std::string_view address) {
    const bool invert = stripInversions(mask) % 2 != 0;
    for (;;) {
        const std::size_t sep = mask.find(';');
        if (pieceMatches(trimBlanks(mask.substr(0, sep)), address)) return !invert;
        if (sep == mask.npos) return invert;
        mask.remove_prefix(sep + 1);
    }
}

bool addressMaskValid(std::string_view mask, bool wildcardsAllowed) {
    if (mask.empty()) return false;
    stripInversions(mask);
    // Pieces are taken up to each ";": a trailing ";" adds no piece, any other empty piece is
    // invalid.
    do {
        const std::size_t sep = mask.find(';');
        if (!pieceValid(mask.substr(0, sep), wildcardsAllowed)) return false;
        mask.remove_prefix(sep == mask.npos ? mask.size() : sep + 1);
    } while (!mask.empty());
    return true;
}

} // namespace kiv
