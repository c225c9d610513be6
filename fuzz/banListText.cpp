// fuzz-links: kiv_handling
//
// The "ban-list" value of the options text. Bits 0-1 of the first byte choose the build said to
// have written it (unknown, one from before "|" separated entries, a current one); bit 2 reads
// the rest as a list to write instead: entries on lines, each a mask, a tab and a comment.
// Properties: a list read from any text, written and read again, is the same list and writes
// the same text; a list the owner could have made reads back as it was written, as long as its
// masks hold no "#" (which begins the comment) and no text holds "$pipe" in any letter case (the
// written form of a "|", which the writer does not escape in turn).

#include "handling/banList.h"
#include "platform/asciiText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kiv;

bool holdsPipeEscape(std::string_view text) {
    return findIgnoringCase(text, "$pipe") != std::string_view::npos;
}

TbanList listFromLines(std::string_view text) {
    TbanList list;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t tab = std::min(line.find('\t'), line.size());
        TbanEntry entry{std::string(line.substr(0, tab)),
                        std::string(line.substr(std::min(tab + 1, line.size())))};
        if (entry.mask.find('#') != std::string::npos || holdsPipeEscape(entry.mask) ||
            holdsPipeEscape(entry.comment))
            continue;
        list.push_back(std::move(entry));
    }
    return list;
}

TbanList readBack(const std::string& text) {
    std::vector<std::string> warnings;
    TbanList list = parseBanList(text, "", warnings);
    if (!warnings.empty()) std::abort(); // a text of this build is never taken for an old one
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 4) {
        const TbanList made = listFromLines(input);
        if (readBack(banListText(made)) != made) std::abort();
        return 0;
    }
    static const char* const builds[] = {"", "017", "259", "259"};
    std::vector<std::string> warnings;
    const TbanList first = parseBanList(input, builds[data[0] & 3], warnings);
    const std::string text = banListText(first);
    const TbanList second = readBack(text);
    if (second != first || banListText(second) != text) std::abort();
    return 0;
}
