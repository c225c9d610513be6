// fuzz-links: kiv_httpserver
//
// The shared text functions on arbitrary bytes: none may crash or read out of bounds, and the
// encodings must read back what they wrote. The first byte picks the URL-encoding flags.

#include "httpserver/textFunctions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv;
    if (size == 0) return 0;
    const unsigned flags = data[0];
    const std::string_view s(reinterpret_cast<const char*>(data + 1), size - 1);

    if (base64Decode(base64Encode(s)) != s) std::abort();
    base64Decode(s);

    const bool highAsEntities = flags & 1, encodeSpace = flags & 2, htmlMode = flags & 4;
    const std::string encoded = urlEncode(s, highAsEntities, encodeSpace, htmlMode);
    // Without entities every change is a percent escape, which decoding undoes.
    if (!(highAsEntities && htmlMode) && urlDecode(encoded) != s) std::abort();
    urlDecode(s, flags & 8);

    std::string rest(s);
    while (!rest.empty())
        if (chopLine(rest).find('\n') != std::string::npos) std::abort();
    rest = s;
    const std::string separator(s.substr(0, flags % 3));
    const std::string before = chop(separator, rest);
    const bool found = before.size() != s.size();
    if (found ? before + separator + rest != s : before != s || !rest.empty()) std::abort();
    rest = s;
    chopAt(flags % (s.size() + 2), flags >> 4, rest);
    return 0;
}
