/*
 * Holds the options state of the running program: the defaults text, the backup of a temporary
 * reset, the quitting mark and the time of the last automatic save. At start-up
 * assignBuiltinOptions comes first, then captureDefaultOptionsText, then loadStoredOptions,
 * because the defaults are whatever the settings say at the moment of capture. A reset is in force
 * exactly while the backup exists, and restoreOptions uses it up.
 */
#include "options/optionsSession.h"

#include "httpserver/textFunctions.h"
#include "options/optionsHooks.h"
#include "options/optionsStore.h"
#include "options/optionsText.h"
#include "options/settings.h"
#include "platform/clock.h"
#include "util/encodings.h"
#include "util/ownerInterface.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace kiv {
namespace {

constexpr std::int64_t minAutoSaveSeconds = 5;

struct TsessionState {
    std::string defaults;
    std::optional<std::string> backup;
    bool quitting = false;
    std::optional<Tclock::TsteadyPoint> lastAutoSave;
};

TsessionState& session() {
    static TsessionState state;
    return state;
}

// Both are views into the text that was split, which must outlive them.
struct TtextLine {
    std::string_view key, value;
};

// The "key=value" lines of an options text, version line excluded.
std::vector<TtextLine> textLines(std::string_view text) {
    std::vector<TtextLine> out;
    bool first = true;
    while (!text.empty()) {
        auto end = text.find("\r\n");
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
        auto eq = line.find('=');
        // The first line is passed over whatever it holds. Others are cut at the first "=", so
        // "a=b=c" gives key "a" and value "b=c"; a line without one is ignored.
        if (!std::exchange(first, false) && eq != std::string_view::npos)
            out.push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
    return out;
}

// Line breaks go between kept lines only, so one at the end of the text is not carried over. A
// line without "=" is compared as a whole.
std::string withoutKeys(std::string_view text, const std::set<std::string_view>& keys) {
    std::string out;
    while (!text.empty()) {
        auto end = text.find("\r\n");
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
        if (keys.count(line.substr(0, line.find('=')))) continue;
        if (!out.empty()) out += "\r\n";
        out += line;
    }
    return out;
}

bool leftOutOfListing(std::string_view key) {
    static const std::set<std::string_view> perMachine = {
        "active",
        "window",
        "graph-visible",
        "graph-size",
        "ip",
        "accounts",
        "dynamic-dns-user",
        "dynamic-dns-host",
        "ips-ever",
        "ips-ever-connected",
        "icon-masks-user-images",
        "last-external-address",
    };
    // The endings catch "connections-height", for example, without listing it; "log-font-size"
    // matches neither and is shown.
    return key.ends_with("-width") || key.ends_with("-height") || perMachine.count(key);
}

} // namespace

void assignBuiltinOptions() {
    settings() = Tsettings{};
    std::error_code ec;
    settings().lastDialogFolder = std::filesystem::current_path(ec).string();
}

void captureDefaultOptionsText() {
    std::string text = optionsToText();
    // The leading line break keeps the search from matching inside a longer key. The replaced
    // piece is 11 characters, CR and LF included.
    auto at = text.find("\r\nactive=no");
    if (at != std::string::npos) text.replace(at, 11, "\r\nactive=yes");
    session().defaults = std::move(text);
}

const std::string& defaultOptionsText() {
    return session().defaults;
}

bool loadStoredOptions() {
    auto stored = loadOptionsText();
    if (stored) optionsFromText(stored->text, false);
    // Comes after the stored text, since the marker only fills in a date that the text did not
    // give.
    lastUpdateCheckFromMarker();
    return stored.has_value();
}

void temporaryReset() {
    auto& st = session();
    if (st.backup) return;
    // Taken before the template and settings change, as this is the text restoreOptions will
    // apply.
    st.backup = optionsToText();
    if (auto& restoreTemplate = optionsHooks().restoreDefaultTemplate) restoreTemplate();
    // The accounts are the owner's work and the addresses a record of what happened; a reset
    // of preferences must not wipe either (a long address list is not even in the backup).
    optionsFromText(withoutKeys(st.defaults, {"accounts", "ips-ever-connected"}), true);
}

void restoreOptions() {
    auto& st = session();
    if (!st.backup) return;
    std::string backup = std::move(*st.backup);
    // Moving the text out leaves the optional filled, so it is emptied explicitly; resetInForce is
    // already false while the backup is applied.
    st.backup.reset();
    optionsFromText(backup, true);
}

bool resetInForce() {
    return session().backup.has_value();
}

void setOptionsQuitting(bool quitting) {
    session().quitting = quitting;
}

bool saveOptionsAtExit() {
    // Must come before saving, because optionsTextToSave picks the backup only when the program is
    // quitting.
    setOptionsQuitting(true);
    return !settings().saveOptionsOnExit || saveOptions();
}

std::string optionsTextToSave() {
    auto& st = session();
    return st.quitting && st.backup ? *st.backup : optionsToText();
}

std::string customizedOptions() {
    std::string current = optionsToText();
    std::unordered_map<std::string_view, std::string_view> defaults;
    for (auto& line : textLines(session().defaults))
        defaults.emplace(line.key, line.value);
    std::string out;
    for (auto& line : textLines(current)) {
        auto def = defaults.find(line.key);
        // A key that the defaults text lacks is left out as well, having nothing to be compared
        // with.
        if (leftOutOfListing(line.key) || def == defaults.end() || def->second == line.value) continue;
        std::string value(line.value);
        // The URL may carry the provider password: show where it goes, nothing more.
        if (line.key == "dynamic-dns-updater")
            value = "..." + hostOfURL(settings().dynamicDnsUpdater) + "...";
        out.append(line.key).append("=").append(value).append("\r\n");
        out.append("# default: ").append(def->second).append("\r\n\r\n");
    }
    return out;
}

void autoSaveOptionsTick() {
    auto& st = session();
    auto now = programClock().steadyNow();
    // The first tick only starts the clock: with a period of 60, saving happens at the first tick
    // at least 60 seconds later.
    if (!st.lastAutoSave) st.lastAutoSave = now;
    std::int64_t every = settings().autoSaveCfgEvery;
    if (every <= 0 || now - *st.lastAutoSave < std::chrono::seconds(every)) return;
    // Set before saving, so a failed save is tried again only after another full period.
    st.lastAutoSave = now;
    saveOptions();
}

bool askAutoSavePeriod(const std::string& what, std::int64_t& seconds) {
    std::string value = seconds > 0 ? std::to_string(seconds) : std::string();
    if (!owner().askText("Auto-save " + what,
                         "Auto-save " + what + ".\rSpecify in seconds.\rLeave blank to disable.", value))
        return false;
    auto entered = trimBlanks(value);
    if (entered.empty()) {
        seconds = 0;
        return true;
    }
    std::int64_t n;
    if (!parseInt64(entered, n)) {
        messageBox("Invalid value", miError);
        return false;
    }
    // With a limit of 5, an entry of 4 or 0 is refused; only a blank one turns saving off. seconds
    // keeps its old value on every refusal.
    if (n < minAutoSaveSeconds) {
        messageBox("We don't accept less than " + std::to_string(minAutoSaveSeconds), miError);
        return false;
    }
    seconds = n;
    return true;
}

std::string autoSaveMenuText(std::int64_t seconds) {
    return "Auto save every: " +
           (seconds > 0 ? std::to_string(seconds) + " seconds" : std::string("disabled"));
}

} // namespace kiv
