#include "options/optionsText.h"

#include "httpserver/textFunctions.h"
#include "options/iniTable.h"
#include "options/optionsFormats.h"
#include "options/optionsHooks.h"
#include "options/optionsKeys.h"
#include "util/ownerInterface.h"
#include "util/version.h"

#include <charconv>
#include <cmath>

namespace kiv {
namespace {

constexpr std::string_view buildMarker = " - Build #";

// Takes one line off `lines`. The program writes CR LF, but a kiv.ini written with an editor
// here ends its lines with LF alone; read as one line, every setting in it would be ignored and
// then overwritten by the next save. Values never hold a raw line break (they are escaped).
std::string_view takeOptionLine(std::string_view& lines) {
    auto end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view{} : lines.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// Takes the version line off `text` and returns the build it names.
std::string takeVersionLine(std::string& text) {
    if (!text.starts_with("KIV ")) return kivBuild;
    std::string_view rest = text;
    std::string first(takeOptionLine(rest));
    text.erase(0, text.size() - rest.size());
    auto at = first.find(buildMarker);
    // A version line without a build is no sign of an old build.
    return at == std::string::npos ? std::string(kivBuild) : first.substr(at + buildMarker.size());
}

// "section-<caption>-width" of older builds: one column's width.
bool olderColumnWidth(TreadState& r, std::string_view key, const std::string& value) {
    constexpr std::string_view prefix = "section-", suffix = "-width";
    if (key.size() <= prefix.size() + suffix.size() || !key.starts_with(prefix) || !key.ends_with(suffix))
        return false;
    auto caption = key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
    r.olderColumnWidths.append(caption).append(";").append(value).append("|");
    return true;
}

void applyLine(TreadState& r, std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    auto key = line.substr(0, eq);
    std::string value(line.substr(eq + 1));
    // One key's failure must not cost the others, so every error stays here.
    try {
        if (auto* rule = findKeyRule(key))
            rule->read(r, value);
        else
            olderColumnWidth(r, key, value);
    } catch (...) {
    }
}

// Each user image gets the number the image list gives it, and the masks follow.
void applyUserImages(TreadState& r) {
    if (!r.userImages) return;
    auto& add = optionsHooks().addUserImage;
    std::map<int, int> renumbered;
    for (auto& [number, data] : userImagesFromText(*r.userImages)) {
        int now = number;
        try {
            if (add)
                now = add(data);
            else
                r.s.userImages[number] = data;
        } catch (...) {
            continue;
        }
        renumbered[number] = now;
    }
    for (auto& m : r.s.iconMasks)
        if (auto it = renumbered.find(m.image); it != renumbered.end()) m.image = it->second;
}

void trimMimeTypes(Tsettings& s) {
    for (auto& entry : s.userMimeTypes)
        entry = std::string(trimBlanks(entry));
}

void switchServer(const TreadState& r) {
    auto& h = optionsHooks();
    bool present = h.serverActive ? h.serverActive() : r.s.active;
    r.s.active = r.desiredActive;
    // A full load starts from a stopped server; applying a text only acts on a change.
    if (h.setServerActive && (r.applyOnly ? r.desiredActive != present : r.desiredActive))
        h.setServerActive(r.desiredActive);
}

void afterLastLine(TreadState& r) {
    applyUserImages(r);
    if (!r.applyOnly && r.build < "006") r.s.easy = false;
    if (!r.olderColumnWidths.empty()) applyColumnsText(r.olderColumnWidths, r.s.connectionsColumns);
    if (r.columns) applyColumnsText(*r.columns, r.s.connectionsColumns);
    if (!r.applyOnly && !r.s.saveTotals)
        r.s.outTotal = r.s.inTotal = r.s.hitsTotal = r.s.downloadsTotal = r.s.uploadTotal = 0;
    trimMimeTypes(r.s);
    if (auto& applied = optionsHooks().applied) applied(r.applyOnly);
    for (auto& w : r.warnings)
        messageBox(w, miWarning);
    switchServer(r);
    refreshIniTable(true);
}

} // namespace

std::string optionsVersionLine() {
    return std::string("KIV ") + kivVersion + std::string(buildMarker) + kivBuild;
}

std::string optionsToText() {
    const Tsettings& s = settings();
    std::string out = optionsVersionLine();
    for (auto& rule : keyRules()) {
        if (!rule.write) continue;
        auto value = rule.write(s);
        if (value) out.append("\r\n").append(rule.key).append("=").append(*value);
    }
    return out;
}

bool optionsFromText(const std::string& text, bool applyOnly) {
    if (text.empty()) return false;
    std::string rest = text;
    auto& h = optionsHooks();
    TreadState r{settings(), applyOnly, takeVersionLine(rest), true, {}, {}, {}, {}};
    r.desiredActive = !applyOnly || (h.serverActive ? h.serverActive() : r.s.active);
    std::string_view lines = rest;
    while (!lines.empty())
        applyLine(r, takeOptionLine(lines));
    afterLastLine(r);
    return true;
}

bool onlyOneInstanceIn(std::string_view text) {
    constexpr std::string_view marker = "only-1-instance=";
    for (auto at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
        bool lineStart = at == 0 || text[at - 1] == '\n';
        if (!lineStart) continue;
        auto value = text.substr(at + marker.size());
        return sameIgnoringCase(takeOptionLine(value), "yes");
    }
    return false;
}

const std::vector<std::string_view>& optionKeys() {
    static const auto keys = [] {
        std::vector<std::string_view> k;
        for (auto& rule : keyRules())
            if (rule.write) k.push_back(rule.key);
        return k;
    }();
    return keys;
}

bool yesFromText(std::string_view v) {
    return v == "yes";
}

std::int64_t integerFromText(std::string_view v) {
    std::int64_t n = 0;
    return parseInt64(trimBlanks(v), n) ? n : 0;
}

double realFromText(std::string_view v) {
    v = trimBlanks(v);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double d = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d, std::chars_format::general);
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d)) return 0;
    return d;
}

std::string realToText(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

} // namespace kiv
