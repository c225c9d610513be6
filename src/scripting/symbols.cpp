/*
 * Gives the text that stands in for each "%...%" symbol while a page or script is expanded. An
 * answer is sought first in the context's own table, then in the built-in map, then among the main
 * template's "sym-" sections, and a name found nowhere stays as written. Built-in entries are
 * functions of the context that declare which part of it they read; that part is checked before
 * they run. resolveSymbol makes the whole search at each call, while a TsymbolResolver does the
 * first two lookups once and can then be asked many times. The text helpers keep names and other
 * outside data from being run as symbols or macros.
 */
#include "scripting/symbols.h"

#include "handling/connData.h"
#include "httpserver/httpConn.h"
#include "httpserver/httpSrv.h"
#include "options/log.h"
#include "options/settings.h"
#include "options/statistics.h"
#include "platform/asciiText.h"
#include "scripting/commandsFiles.h"
#include "scripting/commandsTime.h"
#include "scripting/parserLib.h"
#include "scripting/scriptLib.h"
#include "scripting/tpl.h"
#include "util/addressMasks.h"
#include "util/encodings.h"
#include "util/files.h"
#include "util/formats.h"
#include "util/textOps.h"
#include "util/version.h"
#include "vfs/accounts.h"
#include "vfs/comments.h"
#include "vfs/file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace kiv {

namespace {

// Returns a reference to the pointer, so that the getter and the setter share one variable. It is
// null until setMainTemplate is first called.
Ttpl*& mainTemplateSlot() {
    static Ttpl* tpl = nullptr;
    return tpl;
}

} // namespace

Ttpl* mainTemplate() {
    return mainTemplateSlot();
}
// Only the pointer is kept and nothing here deletes it, so the template has to live until another
// one, or null, is set. Null is allowed: sectionOf and templateSymbol check for it.
void setMainTemplate(Ttpl* tpl) {
    mainTemplateSlot() = tpl;
}

namespace {

// Whether none of the steps of pageText changes `text`: no character HTML escapes, no "%" and
// nothing a marker is made of. Most names are such.
bool fitsPagesAsIs(std::string_view text) {
    // This set has to cover every character that the full path of pageText would change; one left
    // out here would reach the page unescaped whenever it is the only special character in a name.
    return std::ranges::none_of(text, [](char c) {
        return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '%' || c == '{' ||
               c == '}' || c == '|';
    });
}

// HTML-escaped, and every "%" that could open a symbol too: a name such as "%user%.txt" would
// otherwise read as one when the text it lands in is expanded. Written as a character reference
// it shows the same; a "%" before anything but a letter or "_" (as in "%20") opens no symbol and
// stays, so URLs keep their form.
std::string htmlWithoutSymbols(std::string_view text) {
    // HTML escaping has to come first: run after the loop below, it would turn the "&" of "&#37;"
    // into "&amp;" and the page would show the reference instead of "%".
    std::string html = htmlEncode(text);
    // The size test makes a "%" at the very end of the text count as plain, and keeps the look at
    // the next character within the text.
    const auto opensSymbol = [&html](std::size_t i) {
        return html[i] == '%' && i + 1 < html.size() && isSymbolNameStart(html[i + 1]);
    };
    // Finds the first "%" that needs replacing before building anything, so a text such as "50%
    // off" is returned without a second string.
    std::size_t i = html.find('%');
    while (i != std::string::npos && !opensSymbol(i))
        i = html.find('%', i + 1);
    if (i == std::string::npos) return html;
    // What lies before the first hit is copied whole and only the rest goes character by
    // character. "%user%.txt" becomes "&#37;user%.txt": the second "%" stands before a "." and
    // stays.
    std::string out(html, 0, i);
    for (; i < html.size(); ++i)
        opensSymbol(i) ? out.append("&#37;") : out.append(1, html[i]);
    return out;
}

} // namespace

std::string pageText(std::string_view text) {
    if (fitsPagesAsIs(text)) return std::string(text);
    return quoteIfNeeded(htmlWithoutSymbols(text));
}

std::string outsideText(std::string_view text) {
    return escapeMarkers(htmlWithoutSymbols(text));
}

// For text that must come out unchanged, so nothing is HTML-escaped. A "%" that could open a
// symbol is written as a macro that gives the character back on expansion: "a%b" becomes
// "a{.chr|37.}b", while "100%" stays as it is.
std::string rawText(std::string_view text) {
    static constexpr std::string_view percentMacro = "{.chr|37.}";
    std::string out;
    std::size_t piece = 0;
    for (std::size_t i = text.find('%'); i != text.npos; i = text.find('%', i + 1)) {
        if (i + 1 >= text.size() || !isSymbolNameStart(text[i + 1])) continue;
        // The pieces between are quoted one by one, since the macro has to stay outside the quotes
        // to be run.
        out.append(quoteIfNeeded(text.substr(piece, i - piece))).append(percentMacro);
        // Skips the "%" itself, which the macro now stands for.
        piece = i + 1;
    }
    return out.append(quoteIfNeeded(text.substr(piece)));
}

// The order of the tests matters: an icon set on the item wins over everything, and the drive test
// comes before the folder test so that a node which is both gets its tree icon. Whatever is
// neither file, drive nor folder ends as a link.
std::string itemIconURL(const Tfile& item) {
    if (item.icon >= 0 || (item.isFile() && settings().useSystemIcons))
        return "/~img" + std::to_string(item.systemIcon());
    if (item.isFile()) return "/~img_file";
    if (item.has(nfDrive)) return "/~img" + std::to_string(item.treeIcon());
    if (item.isFolder()) return "/~img_folder";
    return "/~img_link";
}

// Which part of the context a symbol needs.
enum Tneeds { ndNothing, ndConnection, ndFolder, ndItem };

// One built-in symbol. `value` may use the part of the context named by `needs` without checking
// it, because knownValue does so first. It is a plain function pointer, so the lambdas in the
// table cannot capture anything.
struct Tsymbol {
    Tneeds needs;
    bool quoted; // data that must not be run as macros
    std::string (*value)(const TmacroData& md);
    bool namesAFolder = false; // set when the table is built (see namesAFolder below)
};

namespace {

// Values of symbols whose name holds "folder" (but not "comment") are paths and names from
// outside, kept from running as macros.
bool namesAFolder(std::string_view symbol) {
    // "%folder-name%" and "%parent-folder%" count, "%folder-comment%" does not: its value is a
    // template section, and quoting that would keep the section's own macros from running.
    // otherValue applies the same rule to "%sym-...%" names.
    return posIgnoringCase("folder", symbol) && !posIgnoringCase("comment", symbol);
}

// Can be null; the symbols for speeds and counts test for it and then show 0.
const ThttpSrv* server() {
    return theStatistics().srv;
}

std::string sectionOf(Ttpl* tpl, std::string_view name) {
    return tpl ? tpl->sectionText(name) : std::string();
}

// snprintf cuts a number too long for the buffer instead of writing past it, and ends the text in
// either case.
std::string fixed2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Needs md.connData, which symbols marked ndConnection are sure to have. The result is null when
// the connection data has no connection attached, so callers test it.
const ThttpRequest* requestOf(const TmacroData& md) {
    return md.connData->conn ? &md.connData->conn->request : nullptr;
}

// Empty both without a request and without a login; "%loggedin%" and "%login-link%" take it as
// "not logged in".
std::string requestUser(const TmacroData& md) {
    const ThttpRequest* r = requestOf(md);
    return r ? r->user : std::string();
}

// The host the client addressed: the forwarded host for a trusted proxy, else the Host header,
// reduced to the characters a host name and port can have.
std::string requestHost(const TmacroData& md) {
    const ThttpConn* conn = md.connData->conn;
    if (!conn) return {};
    std::string host;
    // The forwarded header is read only when the peer's address matches the mask, because any
    // client can send that header. If it is missing or empty, the Host header is used.
    if (addressMaskMatch(settings().forwardedMask, conn->address))
        host = conn->request.getHeader("x-forwarded-host");
    if (host.empty()) host = conn->request.getHeader("host");
    // "%host%" is neither escaped nor quoted later, so this filter is what keeps tags, "%" and
    // macro markers out of the page: "host<b>:80" gives "hostb:80".
    return keepSet(host, "-.0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
}

// Takes the letters among the first two characters of the header: "en-US,en;q=0.9" gives "en" and
// "*" gives an empty text. The case of the letters is kept.
std::string language(const TmacroData& md) {
    const ThttpRequest* r = requestOf(md);
    if (!r) return {};
    std::string lang;
    for (char c : r->getHeader("Accept-Language").substr(0, 2))
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) lang += c;
    return lang;
}

// The root is handled apart because the general form, with nothing between its slashes, would give
// "//". A path "a/b" gives "/a/b/".
std::string folderPathText(const Tfile& folder) {
    return folder.isRoot() ? "/" : "/" + folder.pathTill() + "/";
}

// The result is a view into item.name, so it holds only while the item lives and keeps its name.
std::string_view nameWithoutExtension(const Tfile& item, bool hideExt) {
    const std::string_view name = item.name;
    if (!hideExt || !item.isFile()) return name;
    // A name that starts with its only dot (".profile") is all name: it would show as nothing.
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes: "a.tar.gz" gives "a.tar". Without a dot, rfind returns npos
    // and substr keeps the whole name.
    return dot == 0 ? name : name.substr(0, dot);
}

// The text after the last dot, without the dot: "a.tar.gz" gives "gz", "readme" gives nothing.
// Unlike nameWithoutExtension it has no exception for a leading dot, so ".profile" gives
// "profile".
std::string extensionOf(const Tfile& item) {
    const std::size_t dot = item.name.rfind('.');
    return dot == std::string::npos ? std::string() : item.name.substr(dot + 1);
}

// A negative size means it is not known; for a file the disk is then asked, at every call, since
// the answer is not stored in the item.
std::int64_t sizeOf(const Tfile& item) {
    return item.size < 0 && item.isFile() ? diskFileSize(item.resource) : item.size;
}

std::string commentOf(const Tfile& node) {
    return getComment(node, false, quoteIfNeeded);
}

std::string dateText(TdateTime t) {
    return formatDateTime("c", t);
}

// Symbols are found whatever the case of their letters, without building a lower-case copy of
// each name a page asks for.
using TsymbolMap = std::unordered_map<std::string, Tsymbol, TfoldedHash, TfoldedEqual>;

// Deriving the mark from the name means a new entry with "folder" in its name is quoted without
// anyone having to remember it, and the name is searched once instead of at each use.
TsymbolMap withFolderMarks(TsymbolMap map) {
    for (auto& [name, symbol] : map)
        symbol.namesAFolder = namesAFolder(name);
    return map;
}

const TsymbolMap& symbolMap() {
    // Built at the first call and never changed afterwards, so pointers to its entries, such as
    // those a TsymbolResolver keeps, stay good. Only the functions are stored; each value is
    // worked out anew when asked for.
    static const TsymbolMap map = withFolderMarks({
        // Global
        {"%timestamp%",
         {ndNothing, false, [](const TmacroData&) { return formatDateTime("c", nowLocal()); }}},
        {"%date%", {ndNothing, false, [](const TmacroData&) { return formatDateTime("ddddd", nowLocal()); }}},
        {"%time%", {ndNothing, false, [](const TmacroData&) { return formatDateTime("tt", nowLocal()); }}},
        {"%now%", {ndNothing, false, [](const TmacroData&) { return formatNumber(nowLocal()); }}},
        {"%version%", {ndNothing, false, [](const TmacroData&) { return std::string(kivVersion); }}},
        {"%build%", {ndNothing, false, [](const TmacroData&) { return std::string(kivBuild); }}},
        {"%uptime%", {ndNothing, false, [](const TmacroData&) { return theStatistics().uptimeText(); }}},
        {"%speed-out%",
         {ndNothing, false,
          [](const TmacroData&) { return fixed2(server() ? server()->speedOut / 1000 : 0); }}},
        {"%speed-in%",
         {ndNothing, false,
          [](const TmacroData&) { return fixed2(server() ? server()->speedIn / 1000 : 0); }}},
        {"%total-out%",
         {ndNothing, false, [](const TmacroData&) { return formatSize(theStatistics().totalOut()); }}},
        {"%total-in%",
         {ndNothing, false, [](const TmacroData&) { return formatSize(theStatistics().totalIn()); }}},
        {"%total-downloads%",
         {ndNothing, false,
          [](const TmacroData&) { return std::to_string(theStatistics().downloadsTotal); }}},
        {"%total-hits%",
         {ndNothing, false, [](const TmacroData&) { return std::to_string(theStatistics().hitsTotal); }}},
        {"%total-uploads%",
         {ndNothing, false, [](const TmacroData&) { return std::to_string(theStatistics().uploadsTotal); }}},
        {"%connections%",
         {ndNothing, false,
          [](const TmacroData&) { return std::to_string(server() ? server()->conns.size() : 0); }}},
        {"%number-addresses%",
         {ndNothing, false,
          [](const TmacroData&) {
              // The four counts differ only in two flags: the first is set for the "downloading"
              // pair, the second for the two that count users.
              return std::to_string(server() ? distinctAddresses(*server(), false, false) : 0);
          }}},
        {"%number-users%",
         {ndNothing, false,
          [](const TmacroData&) {
              return std::to_string(server() ? distinctAddresses(*server(), false, true) : 0);
          }}},
        {"%number-addresses-downloading%",
         {ndNothing, false,
          [](const TmacroData&) {
              return std::to_string(server() ? distinctAddresses(*server(), true, false) : 0);
          }}},
        {"%number-users-downloading%",
         {ndNothing, false,
          [](const TmacroData&) {
              return std::to_string(server() ? distinctAddresses(*server(), true, true) : 0);
          }}},
        {"%number-addresses-ever%",
         {ndNothing, false,
          [](const TmacroData&) { return std::to_string(theStatistics().ipsEver().size()); }}},
        // The folder relative paths start from: the program's, unless a script moved it (chdir).
        {"%cwd%", {ndNothing, false, [](const TmacroData&) { return currentDirectory(); }}},
        {"%style%", {ndNothing, false, [](const TmacroData&) { return sectionOf(mainTemplate(), "style"); }}},

        // Connection
        {"%host%", {ndConnection, false, [](const TmacroData& md) { return requestHost(md); }}},
        {"%ip%", {ndConnection, false, [](const TmacroData& md) { return md.connData->address; }}},
        {"%ip-to-name%",
         {ndConnection, false,
          [](const TmacroData& md) { return addressName(settings().address2name, md.connData->address); }}},
        {"%lang%", {ndConnection, false, [](const TmacroData& md) { return language(md); }}},
        {"%url%",
         {ndConnection, false,
          [](const TmacroData& md) { return requestOf(md) ? pageText(requestOf(md)->url) : std::string(); }}},
        {"%user%", {ndConnection, false, [](const TmacroData& md) { return pageText(requestUser(md)); }}},
        {"%loggedin%",
         {ndConnection, false,
          [](const TmacroData& md) {
              return requestUser(md).empty() ? std::string() : sectionOf(mainTemplate(), "loggedin");
          }}},
        {"%login-link%",
         {ndConnection, false,
          [](const TmacroData& md) {
              // The reverse of the test in "%loggedin%", so a template can place both symbols side
              // by side and at most one of them shows.
              return requestUser(md).empty() ? sectionOf(mainTemplate(), "login-link") : std::string();
          }}},
        {"%user-notes%",
         {ndConnection, false,
          [](const TmacroData& md) {
              return md.connData->account ? md.connData->account->notes : std::string();
          }}},

        // Folder
        // Escaped for HTML only: the rule for names holding "folder" quotes them afterwards.
        {"%folder%",
         {ndFolder, false,
          [](const TmacroData& md) { return htmlWithoutSymbols(folderPathText(*md.folder)); }}},
        {"%folder-name%",
         {ndFolder, false, [](const TmacroData& md) { return htmlWithoutSymbols(md.folder->name); }}},
        {"%folder-resource%", {ndFolder, false, [](const TmacroData& md) { return md.folder->resource; }}},
        {"%encoded-folder%", {ndFolder, false, [](const TmacroData& md) { return md.folder->url(true); }}},
        {"%parent-folder%", {ndFolder, false, [](const TmacroData& md) { return md.folder->parentURL(); }}},
        {"%folder-item-comment%",
         {ndFolder, false, [](const TmacroData& md) { return commentOf(*md.folder); }}},
        {"%folder-comment%",
         {ndFolder, false,
          [](const TmacroData& md) {
              const std::string comment = commentOf(*md.folder);
              // Without a comment the section is left out altogether, so its frame does not appear
              // around nothing.
              if (comment.empty()) return comment;
              // The placeholder is filled in here because, left in the section, "%item-comment%"
              // would be answered for the current item instead of the folder. A section
              // "<i>%item-comment%</i>" with the comment "hi" gives "<i>hi</i>".
              return replacePairs(sectionOf(mainTemplate(), "folder-comment"), {{"%item-comment%", comment}});
          }}},
        {"%up%",
         {ndFolder, false,
          [](const TmacroData& md) {
              // Taken from the template being expanded, as are "newfile", "item-archive",
              // "comment" and "archive"; "style", "loggedin", "login-link" and "folder-comment"
              // come from the main template.
              return md.folder->isRoot() ? std::string() : sectionOf(md.tpl, "up");
          }}},
        {"%diskfree%",
         {ndFolder, false,
          [](const TmacroData& md) {
              // The setting is in megabytes and is turned into bytes before it is deducted: 100
              // takes off 104857600. What shows is the space above the configured reserve.
              return formatSize(freeDiskSpace(md.folder->resource) - settings().minDiskSpace * 1024 * 1024);
          }}},

        // Item
        {"%item-name%",
         {ndItem, false,
          [](const TmacroData& md) { return pageText(nameWithoutExtension(*md.item, md.hideExt)); }}},
        {"%item-ext%", {ndItem, false, [](const TmacroData& md) { return pageText(extensionOf(*md.item)); }}},
        // Names on disk may hold markers; the URL of one must not run as a macro.
        {"%item-url%", {ndItem, true, [](const TmacroData& md) { return md.item->url(); }}},
        {"%item-resource%", {ndItem, true, [](const TmacroData& md) { return md.item->resource; }}},
        {"%item-size%", {ndItem, false, [](const TmacroData& md) { return formatSize(sizeOf(*md.item)); }}},
        {"%item-size-b%",
         {ndItem, false, [](const TmacroData& md) { return std::to_string(sizeOf(*md.item)); }}},
        {"%item-size-kb%",
         {ndItem, false, [](const TmacroData& md) { return std::to_string(sizeOf(*md.item) / 1024); }}},
        {"%item-added%", {ndItem, false, [](const TmacroData& md) { return dateText(md.item->addedTime); }}},
        {"%item-modified%",
         {ndItem, false,
          [](const TmacroData& md) {
              // A time of 0 stands for "not known" and would otherwise show as a real but
              // meaningless date.
              return md.item->modifiedTime == 0 ? std::string("error") : dateText(md.item->modifiedTime);
          }}},
        {"%item-added-dt%",
         {ndItem, false, [](const TmacroData& md) { return formatNumber(md.item->addedTime); }}},
        {"%item-modified-dt%",
         {ndItem, false, [](const TmacroData& md) { return formatNumber(md.item->modifiedTime); }}},
        {"%item-comment%", {ndItem, false, [](const TmacroData& md) { return commentOf(*md.item); }}},
        {"%item-dl-count%",
         {ndItem, false, [](const TmacroData& md) { return std::to_string(md.item->getDownloads()); }}},
        {"%item-icon%", {ndItem, false, [](const TmacroData& md) { return itemIconURL(*md.item); }}},
        {"%item-archive%",
         {ndItem, false,
          [](const TmacroData& md) {
              return md.item->hasRecursive(nfArchivable) ? sectionOf(md.tpl, "item-archive") : std::string();
          }}},
        {"%new%",
         {ndItem, false,
          [](const TmacroData& md) {
              return md.item->isNew() ? sectionOf(md.tpl, "newfile") : std::string();
          }}},
        {"%comment%",
         {ndItem, false,
          [](const TmacroData& md) {
              return commentOf(*md.item).empty() ? std::string() : sectionOf(md.tpl, "comment");
          }}},
        {"%archive%",
         {ndNothing, false,
          [](const TmacroData& md) {
              // Listed with the item symbols but needs no item: it reads a flag of the context, so
              // it also works where only a folder is being shown.
              return md.archiveAvailable ? sectionOf(md.tpl, "archive") : std::string();
          }}},
    });
    return map;
}

bool contextHas(const TmacroData& md, Tneeds needs) {
    switch (needs) {
    case ndNothing:
        return true;
    case ndConnection:
        return md.connData != nullptr;
    case ndFolder:
        return md.folder != nullptr;
    case ndItem:
        return md.item != nullptr;
    }
    // Reached only for a value that is none of the enumerators; such a symbol counts as having no
    // context.
    return false;
}

// Sections "sym-WORD" of the main template serve "%sym-WORD%".
std::optional<std::string> templateSymbol(std::string_view symbol) {
    static const std::string_view prefix = "%sym-";
    Ttpl* tpl = mainTemplate();
    // The size test asks for at least one character between the prefix and the closing "%":
    // "%sym-%" has 6 characters and is refused, "%sym-a%" has 7 and passes.
    if (!tpl || symbol.size() <= prefix.size() + 1 || !startsWithIgnoringCase(symbol, prefix))
        return std::nullopt;
    // Drops the first and the last character, so "%sym-a%" looks up the section "sym-a".
    const std::string_view section = symbol.substr(1, symbol.size() - 2);
    // Tells a missing section from an empty one: the missing one leaves the symbol as written, the
    // empty one replaces it with nothing.
    if (!tpl->hasSection(section)) return std::nullopt;
    return tpl->sectionText(section);
}

// The table's last entry for `symbol`, -1 when it has none.
std::ptrdiff_t tableEntryOf(const std::string& symbol, const TmacroData& md) {
    // Searched from the back so that a later entry overrides an earlier one of the same name. The
    // distance to rend counts the entry itself, hence the -1 to get its index from the front: with
    // three entries and a hit on the middle one, 2 - 1 = 1.
    for (auto it = md.table.rbegin(); it != md.table.rend(); ++it)
        if (it->first.size() == symbol.size() && sameIgnoringCase(it->first, symbol))
            return std::distance(it, md.table.rend()) - 1;
    return -1;
}

const Tsymbol* knownSymbol(const std::string& symbol) {
    const TsymbolMap& map = symbolMap();
    const auto it = map.find(std::string_view(symbol));
    return it == map.end() ? nullptr : &it->second;
}

std::string knownValue(const std::string& symbol, const Tsymbol& known, const TmacroData& md) {
    // Outside its context a symbol stays as written instead of turning empty; this test also keeps
    // the table's functions from following a null pointer.
    if (!contextHas(md, known.needs)) return symbol;
    std::string value = known.value(md);
    if (known.quoted) value = quoteIfNeeded(std::move(value));
    // No entry carries both marks, so a value is quoted at most once here. It is also why
    // "%folder%" uses htmlWithoutSymbols and not pageText, which would quote it already.
    return known.namesAFolder ? quoteIfNeeded(std::move(value)) : value;
}

std::string otherValue(const std::string& symbol) {
    std::optional<std::string> own = templateSymbol(symbol);
    if (!own) return symbol; // unknown here: it stays as written (a name holds no marker to quote)
    return namesAFolder(symbol) ? quoteIfNeeded(*own) : std::move(*own);
}

} // namespace

// A table entry hides a built-in symbol of the same name, and its text is returned as it is,
// neither escaped nor quoted; whoever fills the table has to do that.
std::string resolveSymbol(const std::string& symbol, const TmacroData& md) {
    if (const std::ptrdiff_t entry = tableEntryOf(symbol, md); entry >= 0)
        return md.table[std::size_t(entry)].second;
    if (const Tsymbol* known = knownSymbol(symbol)) return knownValue(symbol, *known, md);
    return otherValue(symbol);
}

// `symbol` is moved from, so the lookups read `name`. Members are initialised in the order the
// class declares them, which therefore has to be name, tableEntry, known. The table is searched
// first, and a hit there makes the built-in lookup needless.
TsymbolResolver::TsymbolResolver(std::string symbol, const TmacroData& md)
    : name(std::move(symbol)), tableEntry(tableEntryOf(name, md)),
      known(tableEntry < 0 ? knownSymbol(name) : nullptr) {}

std::string TsymbolResolver::operator()(const TmacroData& md) const {
    // The index found at construction is used unchecked: `md` must have a table with the same
    // names in the same places as the one given to the constructor, though the values may differ.
    if (tableEntry >= 0) return md.table[std::size_t(tableEntry)].second;
    if (known) return knownValue(name, *known, md);
    // Template sections are not remembered but looked up each time, so a change of the main
    // template takes effect at once.
    return otherValue(name);
}

// Same answer as the call operator, but a table value is assigned straight into the caller's
// string, which can reuse its storage when the same symbol is answered again and again.
void TsymbolResolver::answerInto(std::string& value, const TmacroData& md) const {
    if (tableEntry >= 0)
        value = md.table[std::size_t(tableEntry)].second;
    else
        value = (*this)(md);
}

} // namespace kiv
