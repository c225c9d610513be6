/*
 * Maps each key of the options text to a pair of functions, one turning the setting into text and
 * one putting text back. Builders make the pair for plain fields by capturing a pointer to a
 * Tsettings member, while keys with special needs bring their own functions. Readers usually store
 * into the settings at once, but a few leave their text in TreadState for later or hand it to a
 * hook. keyRules builds the list at its first call, and findKeyRule searches an index of pointers
 * into it.
 */
#include "options/optionsKeys.h"

#include "httpserver/textFunctions.h"
#include "options/optionsFormats.h"
#include "options/optionsHooks.h"
#include "options/optionsPlaces.h"
#include "options/optionsText.h"
#include "options/protectedText.h"
#include "util/encodings.h"
#include "util/stringLists.h"

#include <algorithm>
#include <unordered_map>

namespace kiv {
namespace {

using S = Tsettings;

// The type of the member pointer picks the overload, so a row of the table needs only key and
// field. No settings object is captured, so one static table serves whichever Tsettings is passed
// in. The key is a view and must outlive the rule.
TkeyRule rule(std::string_view key, bool S::*f) {
    return {key, [f](const S& s) { return std::string(s.*f ? "yes" : "no"); },
            [f](TreadState& r, const std::string& v) { r.s.*f = yesFromText(v); }};
}

// Sets no limit on the number; a field with a least value needs atLeast.
TkeyRule rule(std::string_view key, std::int64_t S::*f) {
    return {key, [f](const S& s) { return std::to_string(s.*f); },
            [f](TreadState& r, const std::string& v) { r.s.*f = integerFromText(v); }};
}

// std::to_string, used for integers, would give a double six fixed decimals (0.5 as 0.500000), so
// reals have their own conversion.
TkeyRule rule(std::string_view key, double S::*f) {
    return {key, [f](const S& s) { return realToText(s.*f); },
            [f](TreadState& r, const std::string& v) { r.s.*f = realFromText(v); }};
}

// The text passes unchanged, so the field must not hold a line break, which would end its line in
// the options text. Multi-line fields need escaped.
TkeyRule rule(std::string_view key, std::string S::*f) {
    return {key, [f](const S& s) { return s.*f; }, [f](TreadState& r, const std::string& v) { r.s.*f = v; }};
}

// A number that has a least value: a smaller one read is taken as that value.
TkeyRule atLeast(std::string_view key, std::int64_t S::*f, std::int64_t least) {
    // With a least value of 1, a stored "0" is read as 1 and "10" stays 10. The writer gives the
    // field as it stands.
    return {
        key, [f](const S& s) { return std::to_string(s.*f); },
        [f, least](TreadState& r, const std::string& v) { r.s.*f = std::max(integerFromText(v), least); }};
}

// Empty entries at the end carry nothing, and written again they would come back one fewer
// each time (the split ignores one trailing separator), so they go at once.
std::vector<std::string> listFromText(std::string_view v, std::string_view sep) {
    auto entries = splitList(v, sep);
    // With ";" as separator, "a;b;;" splits into "a", "b" and an empty entry, which is taken off
    // here. Empty entries in the middle stay, because some lists pair their entries by position.
    while (!entries.empty() && entries.back().empty())
        entries.pop_back();
    return entries;
}

TkeyRule list(std::string_view key, std::vector<std::string> S::*f, std::string_view sep) {
    // sep is captured as a view, so it must live as long as the rule, as a literal does. Reading
    // replaces the whole list.
    return {key, [f, sep](const S& s) { return joinList(s.*f, sep); },
            [f, sep](TreadState& r, const std::string& v) { r.s.*f = listFromText(v, sep); }};
}

// A key that is only read: older names of today's keys.
TkeyRule older(std::string_view key, std::function<void(TreadState&, const std::string&)> read) {
    // The null writer becomes an empty std::function, and calling that throws
    // std::bad_function_call, so code that writes must test it first.
    return {key, nullptr, std::move(read)};
}

// Multi-line text on one line; the reader gives each line break as a single CR, the form the
// tray tip and the dialogs use.
TkeyRule escaped(std::string_view key, std::string S::*f) {
    return {key, [f](const S& s) { return escapeNewLines(s.*f); },
            [f](TreadState& r, const std::string& v) {
                std::string text = unescapeNewLines(v);
                std::string out;
                for (std::size_t i = 0; i < text.size(); ++i) {
                    out += text[i];
                    // Steps over the LF of a pair whose CR was just copied: a, CR, LF, b becomes
                    // a, CR, b. A lone CR or LF is copied as it is.
                    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                }
                r.s.*f = std::move(out);
            }};
}

// The update URL may hold the provider password, so it is sealed (protectedText.h) before the
// usual base64. Sealing uses a fresh nonce, so the last sealed value is remembered: the same
// URL then gives the same text, which keeps saved files, the "ini" table and the
// customised-options comparison stable. A value that is plain base64 still reads as the URL.
struct TsealedUrl {
    // value may be reused only while both url and keyFile still match. The fresh, empty state
    // cannot match, as updaterToText deals with an empty URL before it looks here.
    std::string keyFile, url, value;
};

// Reading and writing share this one value, so a URL read from a file can be written back as the
// very text it came from.
TsealedUrl& lastSealedUrl() {
    static TsealedUrl last;
    return last;
}

// An empty URL gives an empty value and leaves the remembered one alone. Otherwise a new value is
// made only if the URL or the key file path has changed; the path counts because a text sealed
// with one key cannot be opened with another.
std::string updaterToText(const std::string& url) {
    if (url.empty()) return {};
    auto& last = lastSealedUrl();
    std::string keyFile = optionsPlaces().keyFile();
    if (last.url != url || last.keyFile != keyFile) {
        auto sealed = protectText(url, keyFile);
        // Without a key file (no writable per-user folder) the URL would otherwise be lost on
        // the next start; plain base64 is what older files hold anyway.
        last = {keyFile, url, base64Encode(sealed ? *sealed : url)};
    }
    return last.value;
}

// The base64 is undone first and the result decides the case: a sealed text is opened with the key
// file, anything else is taken as the URL itself.
void updaterFromText(TreadState& r, const std::string& value) {
    std::string decoded = base64Decode(value);
    if (!isProtected(decoded)) {
        r.s.dynamicDnsUpdater = decoded;
        return;
    }
    std::string keyFile = optionsPlaces().keyFile();
    auto url = unprotectText(decoded, keyFile);
    // If opening fails, the setting is cleared, so the previous URL does not stay in force.
    r.s.dynamicDnsUpdater = url.value_or("");
    // Remembers the text just read with its URL, so the next write returns it unchanged instead of
    // sealing again under a new nonce.
    if (url)
        lastSealedUrl() = {keyFile, *url, value};
    else
        r.warnings.push_back("The dynamic DNS updater could not be read back (its key is missing or "
                             "different).\rPlease set it up again.");
}

// With the hook set, the list comes from there and s.banList is not looked at; it is only the
// fallback.
std::optional<std::string> banListToText(const S& s) {
    auto& h = optionsHooks();
    return h.writeBanList ? h.writeBanList() : s.banList;
}

// Without a hook the raw text is kept, so writing can give it back unchanged. With one,
// r.s.banList is left as it was; the read and write hooks therefore belong together, since with
// the reader alone banListToText would write a field that was never filled.
void banListFromText(TreadState& r, const std::string& v) {
    auto& h = optionsHooks();
    if (!h.readBanList) {
        r.s.banList = v;
        return;
    }
    auto w = h.readBanList(v, r.build);
    r.warnings.insert(r.warnings.end(), w.begin(), w.end());
}

// Makes the same choice as banListToText: the hook if set, else the text kept in the settings.
std::optional<std::string> accountsToText(const S& s) {
    auto& h = optionsHooks();
    return h.writeAccounts ? h.writeAccounts() : s.accounts;
}

// Keeps the raw text when no hook is set; otherwise the hook takes it, r.s.accounts stays
// untouched and the hook's warnings join those of earlier lines.
void accountsFromText(TreadState& r, const std::string& v) {
    auto& h = optionsHooks();
    if (!h.readAccounts) {
        r.s.accounts = v;
        return;
    }
    auto w = h.readAccounts(v);
    r.warnings.insert(r.warnings.end(), w.begin(), w.end());
}

// Collects only images that an icon mask refers to, so an unused one is not written. The data
// comes from the hook if set, else from s.userImages, where a missing image is simply left out.
std::optional<std::string> userImagesValue(const S& s) {
    auto& h = optionsHooks();
    std::map<int, std::string> images;
    for (auto& m : s.iconMasks) {
        // Numbers up to and including userImageBase are not user images. An image shared by
        // several masks is fetched once: masks on base+2, base+1 and base+2 leave two entries, in
        // number order.
        if (m.image <= userImageBase || images.count(m.image)) continue;
        if (h.userImageData) {
            images[m.image] = h.userImageData(m.image);
        } else if (auto it = s.userImages.find(m.image); it != s.userImages.end()) {
            images[m.image] = it->second;
        }
    }
    return userImagesToText(images);
}

// The older "mime-types" held the built-in rows too; only the user's own rows are kept.
void olderMimeTypes(TreadState& r, const std::string& v) {
    auto rows = listFromText(v, "|");
    auto& builtin = builtinMimeTypes();
    std::vector<std::string> own;
    for (std::size_t i = 0; i < rows.size(); i += 2) {
        // Entries alternate between mask and type. listFromText drops empty ones at the end, so a
        // last row may be a mask alone: "a|b|c" gives the row "c" with an empty type.
        std::string mask = rows[i], type = i + 1 < rows.size() ? rows[i + 1] : std::string();
        bool isBuiltin = false;
        // Mask and type must both match, so a built-in mask that was given another type is kept as
        // the user's own. Blanks are trimmed for the comparison only.
        for (std::size_t j = 0; j + 1 < builtin.size() && !isBuiltin; j += 2)
            isBuiltin = std::string(trimBlanks(mask)) == builtin[j] &&
                        std::string(trimBlanks(type)) == builtin[j + 1];
        if (isBuiltin) continue;
        own.push_back(std::move(mask));
        // Only the last row can lack a type, so storing its mask alone leaves the earlier pairs
        // aligned.
        if (i + 1 < rows.size()) own.push_back(std::move(type));
    }
    // "user-mime-types" fills the same field, so if a text has both keys, the one read last
    // decides.
    r.s.userMimeTypes = std::move(own);
}

// Moving a row moves its line in the written text but does not affect how a key is found. Give
// each key one row only, because the index in findKeyRule keeps the first and ignores a repeat.
// The key and separator literals last for the whole program, as the views in the rules require.
std::vector<TkeyRule> makeRules() {
    return {
        {"active",
         [](const S& s) {
             // The state told by the hook outranks the stored flag. The reader below leaves
             // s.active alone and only notes the wish in r.desiredActive, for use after the last
             // line.
             auto& h = optionsHooks();
             return std::string((h.serverActive ? h.serverActive() : s.active) ? "yes" : "no");
         },
         [](TreadState& r, const std::string& v) { r.desiredActive = yesFromText(v); }},
        rule("only-1-instance", &S::only1Instance),
        {"window", [](const S& s) { return rectToText(s.window); },
         [](TreadState& r, const std::string& v) { rectFromText(v, r.s.window); }},
        rule("window-max", &S::windowMax),
        rule("easy", &S::easy),
        rule("port", &S::port),
        rule("files-box-ratio", &S::filesBoxRatio),
        rule("log-max-lines", &S::logMaxLines),
        rule("log-read-only", &S::logReadOnly),
        rule("log-file-name", &S::logFileName),
        rule("log-font-name", &S::logFontName),
        rule("log-font-size", &S::logFontSize),
        rule("log-date", &S::logDate),
        rule("log-time", &S::logTime),
        rule("log-only-served", &S::logOnlyServed),
        rule("log-server-start", &S::logServerStart),
        rule("log-server-stop", &S::logServerStop),
        rule("log-connections", &S::logConnections),
        rule("log-disconnections", &S::logDisconnections),
        rule("log-bytes-sent", &S::logBytesSent),
        rule("log-bytes-received", &S::logBytesReceived),
        rule("log-replies", &S::logReplies),
        rule("log-requests", &S::logRequests),
        rule("log-deletions", &S::logDeletions),
        rule("log-full-downloads", &S::logFullDownloads),
        rule("log-dump-request", &S::logDumpRequest),
        rule("log-browsing", &S::logBrowsing),
        rule("log-icons", &S::logIcons),
        rule("log-progress", &S::logProgress),
        rule("log-banned", &S::logBanned),
        rule("log-others", &S::logOthers),
        rule("log-file-tabbed", &S::logFileTabbed),
        rule("log-apache-format", &S::logApacheFormat),
        // At start-up a "kiv.tpl" found beside the options may already be the template (see
        // loadOptionsText); a stored empty value does not undo that.
        {"tpl-file", [](const S& s) { return s.tplFile; },
         [](TreadState& r, const std::string& v) {
             // With applyOnly set, an empty value does clear the template path.
             if (r.applyOnly || !v.empty()) r.s.tplFile = v;
         }},
        rule("tpl-editor", &S::tplEditor),
        rule("delete-dont-ask", &S::deleteDontAsk),
        rule("free-login", &S::freeLogin),
        rule("confirm-exit", &S::confirmExit),
        rule("keep-bak-updating", &S::keepBakUpdating),
        rule("include-pwd-in-pages", &S::includePwdInPages),
        rule("ip", &S::ip),
        list("custom-ip", &S::customIp, ";"),
        rule("listen-on", &S::listenOn),
        rule("external-ip-server", &S::externalIpServer),
        {"dynamic-dns-updater", [](const S& s) { return updaterToText(s.dynamicDnsUpdater); },
         updaterFromText},
        rule("dynamic-dns-user", &S::dynamicDnsUser),
        rule("dynamic-dns-host", &S::dynamicDnsHost),
        rule("search-better-ip", &S::searchBetterIp),
        rule("start-minimized", &S::startMinimized),
        rule("connections-height", &S::connectionsHeight),
        rule("files-stay-flagged-for-minutes", &S::filesStayFlaggedForMinutes),
        rule("auto-save-vfs", &S::autoSaveVfs),
        rule("folders-before", &S::foldersBefore),
        rule("links-before", &S::linksBefore),
        rule("use-comment-as-realm", &S::useCommentAsRealm),
        rule("getright-template", &S::getrightTemplate),
        rule("save-options-on-exit", &S::saveOptionsOnExit),
        rule("dont-include-port-in-url", &S::dontIncludePortInUrl),
        rule("persistent-connections", &S::persistentConnections),
        rule("modal-options", &S::modalOptions),
        rule("beep-on-flash", &S::beepOnFlash),
        rule("prevent-leeching", &S::preventLeeching),
        rule("delete-partial-uploads", &S::deletePartialUploads),
        rule("rename-partial-uploads", &S::renamePartialUploads),
        rule("enable-macros", &S::enableMacros),
        rule("use-system-icons", &S::useSystemIcons),
        rule("minimize-to-tray", &S::minimizeToTray),
        rule("tray-icon-for-each-download", &S::trayIconForEachDownload),
        rule("show-main-tray-icon", &S::showMainTrayIcon),
        rule("always-on-top", &S::alwaysOnTop),
        rule("quit-dont-ask", &S::quitDontAsk),
        rule("support-descript.ion", &S::supportDescriptIon),
        rule("oem-descript.ion", &S::oemDescriptIon),
        rule("enable-fingerprints", &S::enableFingerprints),
        rule("save-fingerprints", &S::saveFingerprints),
        rule("auto-fingerprint", &S::autoFingerprint),
        rule("encode-pwd-url", &S::encodePwdUrl),
        rule("stop-spiders", &S::stopSpiders),
        rule("backup-saving", &S::backupSaving),
        rule("recursive-listing", &S::recursiveListing),
        rule("send-kiv-identifier", &S::sendKivIdentifier),
        rule("list-hidden-files", &S::listHiddenFiles),
        rule("list-system-files", &S::listSystemFiles),
        rule("list-protected-items", &S::listProtectedItems),
        rule("enable-no-default", &S::enableNoDefault),
        rule("browse-localhost", &S::browseLocalhost),
        rule("add-folder-default", &S::addFolderDefault),
        rule("default-sorting", &S::defaultSorting),
        rule("last-dialog-folder", &S::lastDialogFolder),
        rule("auto-save-vfs-every", &S::autoSaveVfsEvery),
        rule("auto-save-cfg-every", &S::autoSaveCfgEvery),
        rule("last-update-check", &S::lastUpdateCheck),
        rule("allowed-referer", &S::allowedReferer),
        rule("forwarded-mask", &S::forwardedMask),
        rule("tray-shows", &S::trayShows),
        escaped("tray-message", &S::trayMessage),
        rule("speed-limit", &S::speedLimit),
        rule("speed-limit-ip", &S::speedLimitIp),
        rule("max-ips", &S::maxIps),
        rule("max-ips-downloading", &S::maxIpsDownloading),
        rule("max-connections", &S::maxConnections),
        rule("max-connections-by-ip", &S::maxConnectionsByIp),
        rule("max-contemporary-dls", &S::maxContemporaryDls),
        rule("max-contemporary-dls-ip", &S::maxContemporaryDlsIp),
        rule("login-realm", &S::loginRealm),
        rule("open-in-browser", &S::openInBrowser),
        rule("flash-on", &S::flashOn),
        atLeast("graph-rate", &S::graphRate, 1), // tenths of a second between samples
        rule("graph-size", &S::graphSize),
        rule("graph-visible", &S::graphVisible),
        rule("no-download-timeout", &S::noDownloadTimeout),
        rule("connections-timeout", &S::connectionsTimeout),
        rule("no-reply-ban", &S::noReplyBan),
        {"ban-list", banListToText, banListFromText},
        rule("last-file-open", &S::lastFileOpen),
        rule("reload-on-startup", &S::reloadOnStartup),
        rule("https-url", &S::httpsUrl),
        rule("find-external-on-startup", &S::findExternalOnStartup),
        rule("encode-non-ascii", &S::encodeNonAscii),
        rule("encode-spaces", &S::encodeSpaces),
        list("user-mime-types", &S::userMimeTypes, "|"),
        rule("in-browser-if-mime", &S::inBrowserIfMime),
        {"icon-masks", [](const S& s) { return iconMasksToText(s.iconMasks); },
         [](TreadState& r, const std::string& v) { r.s.iconMasks = iconMasksFromText(v); }},
        {"icon-masks-user-images", userImagesValue,
         [](TreadState& r, const std::string& v) { r.userImages = v; }},
        list("address2name", &S::address2name, "|"),
        list("recent-files", &S::recentFiles, "|"),
        list("trusted-files", &S::trustedFiles, "|"),
        rule("leave-disconnected-connections", &S::leaveDisconnectedConnections),
        {"accounts", accountsToText, accountsFromText},
        rule("tray-instead-of-quit", &S::trayInsteadOfQuit),
        rule("compressed-browsing", &S::compressedBrowsing),
        rule("use-iso-date-format", &S::useIsoDateFormat),
        rule("hints4newcomers", &S::hints4newcomers),
        rule("save-totals", &S::saveTotals),
        rule("log-toolbar-expanded", &S::logToolbarExpanded),
        rule("number-files-on-upload", &S::numberFilesOnUpload),
        rule("do-not-log-address", &S::doNotLogAddress),
        rule("last-external-address", &S::lastExternalAddress),
        rule("min-disk-space", &S::minDiskSpace),
        rule("out-total", &S::outTotal),
        rule("in-total", &S::inTotal),
        rule("hits-total", &S::hitsTotal),
        rule("downloads-total", &S::downloadsTotal),
        rule("upload-total", &S::uploadTotal),
        rule("many-items-warning", &S::manyItemsWarning),
        rule("load-single-comment-files", &S::loadSingleCommentFiles),
        rule("copy-url-on-start", &S::copyUrlOnStart),
        {"connections-columns", [](const S& s) { return columnsToText(s.connectionsColumns); },
         [](TreadState& r, const std::string& v) { r.columns = v; }},
        rule("auto-comment", &S::autoComment),
        rule("update-daily", &S::updateDaily),
        rule("tester-updates", &S::testerUpdates),
        rule("copy-url-on-addition", &S::copyUrlOnAddition),
        list("ip-services", &S::ipServices, ";"),
        rule("ip-services-time", &S::ipServicesTime),
        rule("update-automatically", &S::updateAutomatically),
        rule("prevent-standby", &S::preventStandby),
        // A long list lives in "kiv.ips.txt" instead (see saveOptions).
        {"ips-ever-connected",
         [](const S& s) -> std::optional<std::string> {
             // Returning nothing leaves the key out altogether: 49 addresses are still written
             // here, 50 are not.
             if (s.ipsEverConnected.size() >= 50) return std::nullopt;
             return delimitedText(s.ipsEverConnected, ';');
         },
         [](TreadState& r, const std::string& v) { r.s.ipsEverConnected = fromDelimitedText(v, ';'); }},

        older("banned-ips", banListFromText),
        older("save-in-out-totals",
              [](TreadState& r, const std::string& v) { r.s.saveTotals = yesFromText(v); }),
        older("recents", [](TreadState& r, const std::string& v) { r.s.recentFiles = listFromText(v, ";"); }),
        older("mime-types", olderMimeTypes),
        older("load-tpl-from",
              [](TreadState&, const std::string& v) {
                  // Acts at once, while the line is being read, and stores nothing in the
                  // settings; without a hook the value is dropped.
                  if (auto& install = optionsHooks().installTemplateFile) install(v);
              }),
    };
}

} // namespace

const std::vector<TkeyRule>& keyRules() {
    // Must not change once built, since adding or moving rules would leave the pointers in
    // findKeyRule dangling.
    static const std::vector<TkeyRule> rules = makeRules();
    return rules;
}

const TkeyRule* findKeyRule(std::string_view key) {
    // Made once, at the first lookup. Its keys are views of the rules' own keys and its values
    // point into the static list, so a returned rule stays valid while the program runs.
    static const auto index = [] {
        std::unordered_map<std::string_view, const TkeyRule*> m;
        for (auto& r : keyRules())
            m.emplace(r.key, &r);
        return m;
    }();
    auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}

} // namespace kiv
