// fuzz-links: kiv_util
//
// The small readers of outside text in the utilities: records of a .vfs file, urlencoded bodies,
// address masks from settings and bans, expressions from templates, escaped option values and
// key lines. The first byte picks the reader; none may crash, hang or read out of bounds, and
// the escapes must read back what they wrote.

#include "util/addressMasks.h"
#include "util/calcExpression.h"
#include "util/encodings.h"
#include "util/tlv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kiv;

void readRecords(std::string_view s) {
    std::string_view rest = s;
    while (!rest.empty()) {
        std::size_t before = rest.size();
        TtlvRecord r = tlvPop(rest);
        if (r.code == -1) break;
        if (rest.size() >= before) std::abort(); // every record read must use up bytes
    }
}

void readMasks(std::string_view s) {
    std::size_t cut = s.find('\n');
    std::string_view mask = s.substr(0, cut);
    std::string_view address = cut == std::string_view::npos ? "127.0.0.1" : s.substr(cut + 1);
    addressMaskValid(mask, true);
    addressMaskMatch(mask, address);
    addressToNumber(address);
}

void readEscapes(std::string_view s) {
    std::string crlf;
    for (char c : s) {
        if (c == '\n' || c == '\r') {
            crlf += "\r\n";
            continue;
        }
        crlf += c;
    }
    if (unescapeNewLines(escapeNewLines(crlf)) != crlf) std::abort();
    unescapeNewLines(s);
    getKeyInText(s, "key");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view s(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0: readRecords(s); break;
    case 1: {
        std::vector<std::string> list;
        parseUrlEncoded(s, list);
        break;
    }
    case 2: readMasks(s); break;
    case 3:
        try {
            calcExpression(s);
        } catch (const std::exception&) {
            // Bad expressions are reported to the template as errors.
        }
        break;
    default: readEscapes(s); break;
    }
    return 0;
}
