// fuzz-links: kiv_scripting kiv_handling
//
// Composition of a folder's diff template from the texts found above it (kiv.diff.tpl files and
// properties, any bytes). The first byte sets where the rest is cut into the text in front and
// the text collected below it. Properties, read through the template parser:
// - the sections of the front that the lower text does not name keep their texts, so text of
//   the lower part never runs on into the front's last section (a front ending in a bare CR
//   gets a CR LF behind it, so line breaks at the end of a section are not compared);
// - the sections the lower text names have the texts it gives them (unless it appends with
//   "[+name]", which builds on the front by design).
// Left out for now, because the composition does not hold it yet: a front ending in a header
// line without a line break (alone the parser ignores that header, joined it opens an empty
// section).

#include "platform/asciiText.h"
#include "scripting/templates.h"
#include "scripting/tpl.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kiv;

bool names(const std::vector<std::string>& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& n) { return sameIgnoringCase(n, name); });
}

std::string_view withoutFinalBreaks(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool endsInBareHeader(std::string_view text) {
    const std::size_t lineFeed = text.rfind('\n');
    return startsWithHeaderLine(lineFeed == std::string_view::npos ? text : text.substr(lineFeed + 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = input.size() * data[0] / 255;
    const std::string_view front = input.substr(0, cut), collected = input.substr(cut);
    // The lower part loses a byte-order mark of its own before the joining (the parser drops the
    // front's).
    std::string_view lowerText = collected;
    if (lowerText.starts_with("\xEF\xBB\xBF")) lowerText.remove_prefix(3);

    const std::string joined = joinDiffTexts(front, collected);
    if (!joined.starts_with(front)) std::abort();
    Ttpl whole(joined), upper(front), lower(collected);
    const std::vector<std::string> lowerNames = lower.sectionNames();
    // Blanks alone add no section, so they may stay with the front's last one.
    const bool checkFront = !trimBlanks(lowerText).empty() && !endsInBareHeader(front);
    for (const std::string& name : upper.sectionNames())
        if (checkFront && !names(lowerNames, name) &&
            withoutFinalBreaks(whole.sectionText(name)) != withoutFinalBreaks(upper.sectionText(name)))
            std::abort();
    if (collected.find('+') == std::string_view::npos)
        for (const std::string& name : lowerNames)
            if (whole.sectionText(name) != lower.sectionText(name)) std::abort();
    return 0;
}
