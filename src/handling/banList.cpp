/*
 * Converts the ban list between its stored text and entries in memory, and looks addresses up in
 * it. Parsing splits at the separators first and unescapes each entry afterwards, while writing
 * escapes before joining. The options hooks run both on the one list banList() holds, so loading
 * an options text replaces all its entries.
 */
#include "handling/banList.h"

#include "options/optionsHooks.h"
#include "options/settings.h"
#include "util/addressMasks.h"
#include "util/textOps.h"

#include <algorithm>

namespace kiv {

namespace {

constexpr char entrySeparator = '|';
constexpr char commentMark = '#';
// A "|" inside a mask or comment, which would otherwise end the entry.
constexpr const char* pipeEscape = "$pipe";
// Builds before this one separated entries by ";".
constexpr std::string_view firstBuildWithPipes = "018";

TbanEntry entryFromText(std::string_view text) {
    std::string plain = replacePairs(std::string(text), {{pipeEscape, "|"}});
    auto mark = plain.find(commentMark);
    if (mark == std::string::npos) return {plain, {}};
    return {plain.substr(0, mark), plain.substr(mark + 1)};
}

std::string escaped(const std::string& s) {
    return replacePairs(s, {{"|", pipeEscape}});
}

} // namespace

const char* const oldBanSeparatorWarning =
    "Your ban configuration may have been screwed up.\rPlease verify it.";

TbanList& banList() {
    static TbanList list;
    return list;
}

TbanList parseBanList(std::string_view text, std::string_view build, std::vector<std::string>& warnings) {
    std::string value(text);
    // Builds compare as text: "017" sorts before "018" and is converted. An empty build would sort
    // first too, hence the separate test for it.
    if (!build.empty() && build < firstBuildWithPipes && value.find(';') != std::string::npos) {
        std::replace(value.begin(), value.end(), ';', entrySeparator);
        warnings.push_back(oldBanSeparatorWarning);
    }
    TbanList list;
    std::string_view rest = value;
    while (!rest.empty()) {
        auto end = std::min(rest.find(entrySeparator), rest.size());
        if (end > 0) list.push_back(entryFromText(rest.substr(0, end)));
        // With no separator left, end is rest.size() and the clamp empties rest. "a||b" gives ends
        // 1, 0 and 1, so two entries.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return list;
}

std::string banListText(const TbanList& list) {
    std::string out;
    for (const TbanEntry& e : list) {
        if (!out.empty()) out += entrySeparator;
        out += escaped(e.mask);
        // Written even when the comment is empty, so out is never empty after the first entry and
        // the separator test above holds.
        out += commentMark;
        out += escaped(e.comment);
    }
    return out;
}

const TbanEntry* findBan(const TbanList& list, std::string_view address) {
    for (const TbanEntry& e : list)
        if (addressMaskMatch(e.mask, address)) return &e;
    return nullptr;
}

bool hasBanMask(const TbanList& list, std::string_view mask) {
    return std::any_of(list.begin(), list.end(), [&](const TbanEntry& e) { return e.mask == mask; });
}

void installBanListHooks() {
    auto& h = optionsHooks();
    h.readBanList = [](const std::string& value, const std::string& build) {
        std::vector<std::string> warnings;
        banList() = parseBanList(value, build, warnings);
        return warnings;
    };
    h.writeBanList = [] { return banListText(banList()); };
    std::string& kept = settings().banList;
    if (kept.empty()) return;
    // The build that wrote this text is no longer known, so it is read as a current one.
    std::vector<std::string> ignored;
    // The empty build rules out the ";" conversion, so no warning can arise here.
    banList() = parseBanList(kept, "", ignored);
    kept.clear();
}

} // namespace kiv
