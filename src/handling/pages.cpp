/*
 * Turns named template sections into replies by filling placeholders in two stages. Fixed "%...%"
 * names are swapped by plain text replacement, and the macro engine then runs over the assembled
 * page with a symbol table prepared for that section. Lists such as upload results and running
 * transfers are built before any macro runs and reach the page through that table. Progress
 * figures come from live connection state, smoothed by a speed history that the sampling function
 * must refresh regularly. That history is one static list shared by the sampler and the page
 * builder, keyed by connection pointer.
 */
#include "handling/pages.h"

#include "handling/connData.h"
#include "handling/fileServing.h"
#include "httpserver/httpConn.h"
#include "httpserver/httpSrv.h"
#include "options/logConnRecord.h"
#include "scripting/parserLib.h"
#include "scripting/scriptLib.h"
#include "scripting/symbols.h"
#include "scripting/templates.h"
#include "platform/asciiText.h"
#include "util/encodings.h"
#include "util/formats.h"
#include "vfs/file.h"
#include "vfs/tree.h"
#include "vfs/urls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
#include <utility>

namespace kiv {

namespace {

using Treplacements = std::vector<std::pair<std::string_view, std::string>>;

// Every placeholder of `pairs` in `text` replaced in one pass, ignoring case, so that a value
// that reads like a placeholder (a file named "%perc%") stays as it is.
std::string replaceAtOnce(std::string_view text, const Treplacements& pairs) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    // Text between matches is copied in whole stretches: `copied` marks the end of what is already
    // in `out`, and `i` the "%" under test.
    for (std::size_t i = text.find('%'); i != text.npos; i = text.find('%', i)) {
        const auto match = std::find_if(pairs.begin(), pairs.end(), [&](auto& p) {
            return startsWithIgnoringCase(text.substr(i), p.first);
        });
        // Only the one character is stepped over, so the closing "%" of an unknown name can still
        // open a known one: in "%x%perc%" the second "%" starts the match.
        if (match == pairs.end()) {
            ++i;
            continue;
        }
        out.append(text, copied, i - copied).append(match->second);
        // Continues behind the placeholder in the source text, so the inserted value is never
        // scanned.
        i += match->first.size();
        copied = i;
    }
    out.append(text, copied);
    return out;
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// A name for a script string inside a page: quotes, the characters that could end the script
// or the string, and "%" (which could open a symbol) are written as hex escapes.
std::string scriptName(std::string_view name) {
    return quoteIfNeeded(escapeAsHex(name, "'\"<>&\\%"));
}

// --- upload results ---

std::string uploadResultText(Ttpl& tpl, const TuploadResult& r, size_t position, const Tfile* folder) {
    // An empty reason is what marks an upload as successful; there is no separate flag.
    const bool ok = r.reason.empty();
    // With a folder whose resource is "/srv/share", "a.txt" becomes "/srv/share/a.txt"; without a
    // folder the bare file name is used.
    const std::string resource = folder ? folder->resource + "/" + r.fileName : r.fileName;
    return replaceAtOnce(tpl.sectionText(ok ? "upload-success" : "upload-failed"),
                         {{"%item-name%", pageText(r.fileName)},
                          // the name as stored, for scripts that write it to files
                          {"%item-name-raw%", rawText(r.fileName)},
                          {"%item-url%", pageText(encodeName(r.fileName, false))},
                          {"%item-size%", formatSize(r.size)},
                          {"%item-resource%", pageText(resource)},
                          {"%idx%", std::to_string(position)},
                          {"%reason%", r.reason},
                          {"%speed%", std::to_string(r.speed)}});
}

// --- progress ---

struct Ttransfer {
    // Template section that draws this transfer; it also tells uploads from downloads.
    const char* section = nullptr;
    std::string name;
    int64_t total = 0;
    int64_t done = 0;
    double speed = 0; // bytes per second, as measured now
};

// Decides from the connection's state whether it counts as a transfer. A request body counts only
// once an upload name is known, so an ordinary form post doesn't show up.
std::optional<Ttransfer> transferOf(const ThttpConn& conn, const TconnData& d) {
    if (conn.state == csReadingBody && !d.uploadName.empty())
        return Ttransfer{"progress-upload-file", d.uploadName, conn.post.length, conn.post.received,
                         conn.speedIn};
    // Pages built by getPage are sent as bmString, so a progress page being sent isn't listed as a
    // download itself.
    const bool fromFile = conn.reply.bodyMode != bmString;
    if (conn.state == csSendingBody && fromFile && (d.requestKind == rkFile || d.requestKind == rkArchive))
        return Ttransfer{"progress-download-file", d.lastFileName, conn.rangeSize(), conn.bytesSentThisReply,
                         conn.speedOut};
    return std::nullopt;
}

std::string transferText(Ttpl& tpl, const ThttpConn& conn, const Ttransfer& t) {
    const TspeedSamples* samples = transferSamples(conn);
    // The average is used from the first sample on; before that, the connection's momentary speed
    // stands in.
    const double speed = samples && samples->count() > 0 ? samples->average() : t.speed;
    std::string timeLeft = "-";
    // The time left stays "-" until the sixth sample, and also while the average is 0, which would
    // otherwise be a divisor. If more bytes are done than the total, the rest counts as 0.
    if (samples && samples->estimates() && samples->average() > 0)
        timeLeft = timeLeftText(double(std::max<int64_t>(t.total - t.done, 0)) / samples->average());
    // Integer division rounds down, so 999 of 1000 bytes shows 99, and 100 appears only when all
    // bytes are done. An unknown or zero total gives 0.
    const int64_t percent = t.total > 0 ? t.done * 100 / t.total : 0;
    return replaceAtOnce(tpl.sectionText(t.section), {{"%item-user%", pageText(conn.request.user)},
                                                      {"%perc%", std::to_string(percent)},
                                                      {"%filename%", pageText(t.name)},
                                                      {"%filename-js%", scriptName(t.name)},
                                                      {"%done-bytes%", std::to_string(t.done)},
                                                      {"%total-bytes%", std::to_string(t.total)},
                                                      {"%done%", formatSize(t.done)},
                                                      {"%total%", formatSize(t.total)},
                                                      {"%time-left%", timeLeft},
                                                      {"%speed-kb%", fixed(speed / 1000, 1)},
                                                      {"%item-ip%", conn.address},
                                                      {"%item-port%", conn.port}});
}

// --- speed history ---

struct TsampledConn {
    // Used only for comparing identity; the history doesn't own the connection and never reads
    // through this pointer.
    const ThttpConn* conn;
    TspeedSamples samples;
};

// Only connections that were transferring at the last sample are kept, so a connection that
// went away loses its entry at the next sample, before its memory can serve another one.
std::vector<TsampledConn>& speedHistory() {
    static std::vector<TsampledConn> history;
    return history;
}

// --- pages ---

void addSectionSymbols(std::string_view section, TconnData& data, Ttpl& tpl, Tfile* folder,
                       TsymbolTable& table) {
    // Each list is built only for the section that uses it, so other pages don't pay for walking
    // results or connections.
    if (sameIgnoringCase(section, "upload"))
        table.emplace_back("%upload-files%", uploadFilesSymbol(tpl));
    else if (sameIgnoringCase(section, "upload-results"))
        table.emplace_back("%uploaded-files%", uploadedFilesSymbol(tpl, data.uploadResults, folder));
    else if (sameIgnoringCase(section, "progress"))
        table.emplace_back("%progress-files%", progressFilesSymbol(tpl, data));
}

// The ban's own comment takes precedence over the general disconnect reason.
std::string reasonOf(const TconnData& data) {
    return data.banReason.empty() ? data.disconnectReason : data.banReason;
}

// Must be given the mode from pageReplyMode, not the one stored in the reply: a HEAD request turns
// the latter into rmHeadOnly, which would pass for an error here.
bool isErrorMode(TreplyMode mode) {
    return mode != rmHeadAndBody;
}

} // namespace

TreplyMode pageReplyMode(std::string_view section) {
    static constexpr std::pair<std::string_view, TreplyMode> modes[] = {
        {"ban", rmDeny},           {"deny", rmDeny},
        {"not found", rmNotFound}, {"unauthorized", rmUnauthorized},
        {"overload", rmOverload},  {"max contemp downloads", rmOverload},
    };
    // The whole name has to match, ignoring case, so "Not Found" is a refusal page but "not found
    // 2" is an ordinary one.
    for (auto [name, mode] : modes)
        if (sameIgnoringCase(section, name)) return mode;
    return rmHeadAndBody;
}

std::string uploadFilesSymbol(Ttpl& tpl) {
    const std::string& one = tpl.sectionText("upload-file");
    std::string out;
    for (int i = 1; i <= 10; ++i)
        out += replaceAtOnce(one, {{"%idx%", std::to_string(i)}});
    return out;
}

std::string uploadedFilesSymbol(Ttpl& tpl, const std::vector<TuploadResult>& results, const Tfile* folder) {
    std::string out;
    // Positions shown to the page start at 1, while the vector is indexed from 0.
    for (size_t i = 0; i < results.size(); ++i)
        out += uploadResultText(tpl, results[i], i + 1, folder);
    return out;
}

std::string progressFilesSymbol(Ttpl& tpl, const TconnData& data) {
    std::string out;
    // Needs `data.conn` to be set, since the server's connection list is reached through it.
    for (const ThttpConn* conn : data.conn->srv.conns) {
        const TconnData* other = connDataOf(*conn);
        if (!other || other->address != data.address) continue;
        const auto transfer = transferOf(*conn, *other);
        // Transfers without a name are left out, and if nothing else remains the
        // "progress-nofiles" text is returned.
        if (!transfer || transfer->name.empty()) continue;
        out += transferText(tpl, *conn, *transfer);
    }
    return out.empty() ? tpl.sectionText("progress-nofiles") : out;
}

std::string timeLeftText(double seconds) {
    // Fractions are cut off: 3725.9 becomes 3725, which prints as "1:02:05". Hours aren't wrapped
    // into days.
    const int64_t s = seconds > 0 ? int64_t(seconds) : 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d:%.2d:%.2d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    return buffer;
}

void TspeedSamples::add(double bytesPerSecond) {
    last.push_back(bytesPerSecond);
    // The oldest sample goes once a sixth arrives, while `taken` keeps counting; estimates()
    // relies on that difference.
    if (last.size() > kept) last.pop_front();
    ++taken;
}

double TspeedSamples::average() const {
    // Divides by the number of samples held, not by `kept`, so 100, 200 and 300 average 200 even
    // before the window is full.
    return last.empty() ? 0 : std::accumulate(last.begin(), last.end(), 0.0) / double(last.size());
}

void sampleTransferSpeeds(const ThttpSrv& srv) {
    auto& history = speedHistory();
    // The new history is built from the live connections and replaces the old one, so whatever
    // isn't carried over is dropped without a separate cleanup.
    std::vector<TsampledConn> next;
    for (const ThttpConn* conn : srv.conns) {
        const bool receiving = conn->state == csReadingBody, sending = conn->state == csSendingBody;
        if (!receiving && !sending) continue;
        auto old = std::find_if(history.begin(), history.end(), [&](auto& h) { return h.conn == conn; });
        // A connection that was also transferring at the previous sample keeps its samples; one
        // that paused in between starts again from none.
        next.push_back(old == history.end() ? TsampledConn{conn, {}} : std::move(*old));
        next.back().samples.add(receiving ? conn->speedIn : conn->speedOut);
    }
    history = std::move(next);
}

// The pointer leads into the history vector, so it must not be kept across a call of
// sampleTransferSpeeds.
const TspeedSamples* transferSamples(const ThttpConn& conn) {
    for (const auto& h : speedHistory())
        if (h.conn == &conn) return &h.samples;
    return nullptr;
}

bool getPage(std::string_view section, TconnData& data, Ttpl* tpl, Tfile* folder) {
    // Taken before a template is composed, so that work counts in "%build-time%".
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<Ttpl> composed;
    if (!tpl) {
        composed = templateForFolder(folder ? *folder : vfs().root());
        tpl = composed.get();
    }
    const TtplSection* found = tpl->findSection(section);
    if (!found) return false;
    // Copied before any macro runs: a script may change the template under us.
    std::string text = found->text;
    // Read now for the same reason as the text: `found` may no longer be valid once scripts have
    // run.
    const bool noLog = found->noLog;

    ThttpConn& conn = *data.conn;
    ThttpReply& reply = conn.reply;
    TmacroData md;
    addSectionSymbols(section, data, *tpl, folder, md.table);
    md.table.emplace_back("%reason%", forTemplate(md, reasonOf(data)));
    reply.bodyMode = bmString;
    reply.contentType = mimeType(section, "text/html");
    const TreplyMode mode = pageReplyMode(section);
    // Only an ordinary page becomes rmHeadOnly for HEAD; a refusal keeps its error mode.
    reply.mode = mode == rmHeadAndBody && conn.request.method == ThttpMethod::HEAD ? rmHeadOnly : mode;
    md.connData = &data;
    md.tpl = tpl;
    md.folder = folder;

    // Runs before the page with the same macro context. Its resulting text is discarded, so it
    // matters only for its side effects.
    if (tpl->hasSection("special:begin")) {
        std::string begin = tpl->sectionText("special:begin");
        runMacros(begin, md);
    }
    // Only the refusal pages are wrapped: a HEAD of an ordinary page must announce the same
    // body a GET gets.
    if (isErrorMode(mode))
        if (const TtplSection* frame = tpl->findSection("error-page"))
            text = replaceAtOnce(frame->text, {{"%content%", std::move(text)}});
    // Runs after the wrapping, so the frame and its content are expanded together as one text.
    runMacros(text, md, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Filled in last because the time includes the macros; 0.0124 seconds prints as "0.012".
    reply.body = replaceAtOnce(text, {{"%build-time%", fixed(seconds, 3)}});
    if (noLog) data.dontLog = true;
    // Has to follow the last change to the body.
    compressReply(data);
    return true;
}

} // namespace kiv
