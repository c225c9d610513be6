#include "handling/fileServing.h"

#include "handling/archiveStream.h"
#include "handling/connData.h"
#include "handling/policing.h"
#include "httpserver/httpConn.h"
#include "httpserver/textFunctions.h"
#include "options/settings.h"
#include "options/statistics.h"
#include "platform/asciiText.h"
#include "scripting/events.h"
#include "util/dates.h"
#include "util/files.h"
#include "util/masks.h"
#include "util/ownerInterface.h"
#include "util/textOps.h"
#include "vfs/file.h"
#include "vfs/tree.h"
#include "vfs/vfsCompression.h"
#include "vfs/vfsSession.h"

namespace kiv {

namespace {

constexpr std::string_view genericType = "application/octet-stream";
// Old browsers lose small gzip pages; under this many compressed bytes they get the plain page.
constexpr size_t oldBrowserGzipMinimum = 2000;

// The date of the file served last, formatted: the text depends on the date alone, which is the
// key, so a file that changed brings its new date and a new text. A date that is not a number
// never equals the key and is formatted every time.
std::string_view lastModifiedText(double modified) {
    static double key = 0;
    static std::string text;
    static bool kept = false;
    if (!kept || !(modified == key)) {
        text = httpDate(modified);
        key = modified;
        kept = true;
    }
    return text;
}

double nowForRecord() {
    return hasPolicing() ? policing().now() : nowLocal();
}

ThttpConn& connOf(TconnData& data) {
    return *data.conn;
}

// One more download of a file that was served from `path`: on its tree node when there is one,
// else in the table of paths.
void countFileDownload(Tfile* node, const std::string& path) {
    if (node && !node->isTemp())
        ++node->downloads;
    else if (!path.empty())
        ++vfs().downloadsByPath[path];
}

void countReplyDownloads(TconnData& data) {
    ThttpConn& conn = connOf(data);
    if (data.requestKind == rkArchive) {
        if (auto* archive = dynamic_cast<TarchiveStream*>(conn.stream.get()))
            for (size_t i = 0; i < archive->count(); ++i)
                countFileDownload(archive->item(i).data, archive->item(i).src);
        return;
    }
    const std::string& path = data.lastFile ? data.lastFile->resource : conn.reply.body;
    countFileDownload(data.lastFile, path);
}

std::string runEvent(std::string_view event, TconnData& data) {
    auto& hook = servingHooks().eventScript;
    return hook ? hook(event, data) : std::string();
}

} // namespace

namespace {

// The MIME tables with their masks split once. The user's table is compared with the copy it was
// made from at every look-up, so any change of the setting, whoever makes it, builds it again;
// the comparison costs what the test for a table equal to the built-in one always cost.
struct TmimeTable {
    std::vector<std::string> source;
    bool built = false;
    std::vector<std::pair<TcompiledFileMask, std::string>> rows; // the user's, then the built-in

    void addRows(const std::vector<std::string>& table) {
        for (size_t i = 0; i + 1 < table.size(); i += 2)
            rows.emplace_back(TcompiledFileMask(table[i]), table[i + 1]);
    }

    const TmimeTable& builtFor(const std::vector<std::string>& userTable) {
        if (built && userTable == source) return *this;
        source = userTable;
        rows.clear();
        addRows(userTable);
        // The user's table starts as a copy of the built-in one; the same masks need no second try.
        if (userTable != builtinMimeTypes()) addRows(builtinMimeTypes());
        built = true;
        return *this;
    }

    std::string_view typeOf(std::string_view name, std::string_view fallback) const {
        for (const auto& [mask, type] : rows)
            if (mask.matches(name)) return type;
        return fallback;
    }
};

TmimeTable& mimeTable() {
    static TmimeTable table;
    return table;
}

// A view into one of the tables, or `fallback`.
std::string_view mimeTypeView(const std::vector<std::string>& userTable, std::string_view name,
                              std::string_view fallback) {
    return mimeTable().builtFor(userTable).typeOf(name, fallback);
}

// "open-in-browser" split once; built again whenever the setting's text differs from the copy.
const TcompiledFileMask& openInBrowserMask(const std::string& setting) {
    static TcompiledFileMask mask;
    if (mask.text() != setting) mask = TcompiledFileMask(setting);
    return mask;
}

} // namespace

std::string mimeTypeIn(const std::vector<std::string>& userTable, std::string_view name,
                       std::string_view fallback) {
    return std::string(mimeTypeView(userTable, name, fallback));
}

std::string mimeType(std::string_view name, std::string_view fallback) {
    return mimeTypeIn(settings().userMimeTypes, name, fallback);
}

bool opensInBrowser(std::string_view name, std::string_view contentType) {
    const Tsettings& s = settings();
    if (!s.openInBrowser.empty() && openInBrowserMask(s.openInBrowser).matches(name)) return true;
    return s.inBrowserIfMime && contentType != genericType;
}

bool& noContentDisposition() {
    static bool on = false;
    return on;
}

TservingHooks& servingHooks() {
    static TservingHooks hooks;
    return hooks;
}

void serveFile(TconnData& data, Tfile& f, const TfileFacts* seen) {
    ThttpConn& conn = connOf(data);
    ThttpReply& reply = conn.reply;
    // The file is opened once, here: the open file tells its date, and the connection sends it
    // without opening it again. What cannot be opened is left to the connection to report.
    std::unique_ptr<TfileStream> file = TfileStream::open(f.resource, seen);
    // A copy on the stack: the script below may serve another file, which formats its own date.
    const std::string_view keptDate =
        lastModifiedText(file ? toDateTime(file->modified()) : fileModifiedUTC(f.resource));
    char dateBuffer[64];
    const std::string_view lastModified(dateBuffer, keptDate.copy(dateBuffer, sizeof dateBuffer));
    // Only an exact repeat of our own date means "unchanged": any other text may come from
    // another server's clock or format, and a full reply is always correct.
    if (conn.request.headerView("If-Modified-Since") == lastModified) {
        reply.mode = rmNotModified;
        return;
    }
    // A resumed download names the version it has: a part of another one would be joined to
    // it unseen, so a file changed since (any other text, entity tags included) goes out whole.
    const std::string_view ifRange = conn.request.headerView("If-Range");
    if (!ifRange.empty() && ifRange != lastModified) reply.firstByte = reply.lastByte = -1;
    data.countAsDownload = f.countsAsDownload();
    if (data.countAsDownload && hasPolicing() && policing().downloadLimitsRefuse(data)) return;
    if (auto& tray = servingHooks().refreshDownloadTray) tray(data);

    reply.contentType.assign(mimeTypeView(settings().userMimeTypes, f.name, genericType));
    reply.bodyMode = bmFile;
    reply.body = f.resource;
    reply.bodyStream = std::move(file);
    data.requestKind = rkFile;
    data.startTime = nowForRecord();
    if (data.countAsDownload && settings().flashOn == "download") owner().flash();

    const bool inBrowser = opensInBrowser(f.name, reply.contentType);
    // The node's own name is cleaned too: a name on disk may hold quotes or line breaks that
    // would end the header line early.
    std::string dlName = cleanDownloadName(runEvent("download name", data));
    if (dlName.empty()) dlName = cleanDownloadName(f.name);
    // That browser saves a name with spaces cut at the first one unless they are encoded.
    if (data.agent.starts_with("MSIE") && conn.getHeader("Accept") == "*/*")
        dlName = replacePairs(dlName, {{" ", "%20"}});
    if (!(noContentDisposition() && inBrowser))
        reply.addHeader(
            {"Content-Disposition: ", inBrowser ? "" : "attachment; ", "filename=\"", dlName, "\";"});
    reply.addHeader({"Last-Modified: ", lastModified});
}

void replyText(TconnData& data, std::string text) {
    ThttpConn& conn = connOf(data);
    ThttpReply& reply = conn.reply;
    if (reply.contentType.empty()) {
        const size_t tag = text.find('<');
        const bool html =
            tag != std::string::npos && trimBlanks(std::string_view(text).substr(0, tag)).empty();
        reply.contentType = html ? "text/html" : "text/plain";
    }
    reply.mode = conn.request.method == ThttpMethod::HEAD ? rmHeadOnly : rmHeadAndBody;
    reply.bodyMode = bmString;
    reply.body = std::move(text);
    compressReply(data);
}

bool isOldGzipBrowser(std::string_view agent) {
    return agent.size() >= 7 && agent.starts_with("MSIE ") && agent[5] >= '4' && agent[5] <= '6' &&
           agent[6] == '.';
}

void compressReply(TconnData& data) {
    ThttpConn& conn = connOf(data);
    ThttpReply& reply = conn.reply;
    if (!settings().compressedBrowsing || reply.bodyMode != bmString || reply.body.empty() ||
        !containsIgnoringCase(conn.getHeader("Accept-Encoding"), "gzip"))
        return;
    if (data.gzipMode == gmUndecided && !data.agent.empty())
        data.gzipMode = isOldGzipBrowser(data.agent) ? gmOldBrowser : gmOther;
    std::string packed = gzipCompress(reply.body);
    if (packed.empty()) return;
    if (data.gzipMode == gmOldBrowser && packed.size() < oldBrowserGzipMinimum) return;
    reply.addHeader("Content-Encoding: gzip");
    reply.body = std::move(packed);
}

bool isBuggyWget(std::string_view agent) {
    return agent == "Wget/1.7" || agent == "Wget/1.8.2" || agent == "Wget/1.9" || agent == "Wget/1.9.1";
}

void downloadCompleted(TconnData& data) {
    if (data.countAsDownload) theStatistics().countDownload();
    if (isBuggyWget(data.agent)) {
        data.disconnectReason = "wget bug workaround (consider updating)";
        connOf(data).disconnect();
    }
    vfsSession().requestsServed = true;
    countReplyDownloads(data);
    if (data.countAsDownload) runEvent("download completed", data);
}

} // namespace kiv
