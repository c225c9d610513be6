#include "handling/dispatch.h"

#include "handling/connData.h"
#include "handling/fileServing.h"
#include "handling/folderPage.h"
#include "handling/icons.h"
#include "handling/pages.h"
#include "handling/policing.h"
#include "httpserver/httpConn.h"
#include "httpserver/textFunctions.h"
#include "options/log.h"
#include "options/settings.h"
#include "options/statistics.h"
#include "platform/asciiText.h"
#include "platform/regex.h"
#include "platform/resources.h"
#include "scripting/eventHooks.h"
#include "scripting/symbols.h"
#include "scripting/templates.h"
#include "util/addressMasks.h"
#include "util/encodings.h"
#include "util/masks.h"
#include "util/ownerInterface.h"
#include "util/version.h"
#include "vfs/accounts.h"
#include "vfs/permissions.h"
#include "vfs/urls.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace kiv {

namespace {

constexpr size_t maxUserNameLength = 100;
// The window line of a sending connection is refreshed at most every 0.2 s (in days).
constexpr double refreshInterval = 2.3148148148148148e-6;

// What one request carries from step to step. The handles own the temporary nodes the request
// resolved; one that becomes the reply's node moves to the record (setLastFile).
struct Trequest {
    explicit Trequest(TconnData& data) : data(data), conn(*data.conn) {}

    TconnData& data;
    ThttpConn& conn;
    std::string path;  // the decoded path as requested
    std::string url;   // the path of the node looked up; loses `extra` when that was cut off
    std::string extra; // a trailing name that names no node ("~login", "favicon.ico", ...)
    TnodeHandle f;
    TnodeHandle folder; // the folder whose default file `f` became, kept for the request
    bool refererGrants = false;
    // What the look at the disk that found `seenNode` told of its entry. Only plain steps run
    // between it and the serving of the file, so serving may take it as current.
    std::optional<TfileFacts> seen;
    const Tfile* seenNode = nullptr;

    Tcredentials who() const { return {conn.request.user, conn.request.pwd}; }
    const std::string* urlVar(std::string_view name) const { return data.urlVars.find(name); }
    bool urlVarIs(std::string_view name, std::string_view value) const {
        const std::string* v = urlVar(name);
        return v && *v == value;
    }
};

// The requests being handled: one per connection, more than one when a step lets pending
// messages run and another connection's request is handled meanwhile.
std::vector<const Trequest*>& activeRequests() {
    static std::vector<const Trequest*> list;
    return list;
}

// Lists the request for its life, so scripts can find the node it resolved.
struct TactiveRequest {
    explicit TactiveRequest(const Trequest& r) : r(r) { activeRequests().push_back(&r); }
    ~TactiveRequest() { std::erase(activeRequests(), &r); }
    TactiveRequest(const TactiveRequest&) = delete;
    TactiveRequest& operator=(const TactiveRequest&) = delete;
    const Trequest& r;
};

// A step returns true when it answered the request, which ends the procedure.
using Tstep = bool (*)(Trequest&);

// Fills the reply from a page section. Refusal sections set their error mode first, so that a
// template lacking the section still gets the status and the library's own short body.
bool showPage(Trequest& r, std::string_view section, Tfile* folder = nullptr) {
    TreplyMode mode = pageReplyMode(section);
    if (mode != rmHeadAndBody) r.conn.reply.mode = mode;
    return getPage(section, r.data, nullptr, folder);
}

bool answer(Trequest& r, std::string_view section, Tfile* folder = nullptr) {
    showPage(r, section, folder);
    return true;
}

void refuseUnauthorized(Trequest& r) {
    runEventScript(eventUnauthorized, &r.data);
    showPage(r, "unauthorized");
}

bool isHead(const Trequest& r) {
    return r.conn.request.method == ThttpMethod::HEAD;
}

void replyPlainText(Trequest& r, std::string text, const char* type) {
    r.conn.reply.contentType = type;
    replyText(r.data, std::move(text));
}

std::string afterLastSlash(std::string_view s) {
    return std::string(s.substr(s.rfind('/') + 1));
}

// Symbolic links are followed. What the look found is noted for serving the file.
bool existsOnDisk(Trequest& r) {
    const Tfile& f = *r.f;
    struct stat st;
    if (::stat(f.resource.c_str(), &st) != 0) return false;
    r.seen = TfileFacts::of(st);
    r.seenNode = &f;
    // A file replaced by a folder of its name (or a pipe or a device) is no file to send.
    return f.isFolder() ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// Every character that is not a letter or a digit gets a backslash, so the text matches itself.
std::string regexLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------- who is asking

bool useForwardedAddress(Trequest& r) {
    const std::string& mask = settings().forwardedMask;
    if (mask.empty() || !addressMaskMatchKept(mask, r.conn.address)) return false;
    r.data.address = forwardedClientAddress(r.conn.getHeader("x-forwarded-for"));
    if (r.data.address.empty()) r.data.address = r.conn.address;
    return false;
}

bool checkBans(Trequest& r) {
    policing().banCheck(r.data);
    if (r.data.banState == bnNone) theStatistics().addIpEver(r.data.address);
    return false;
}

bool resetForRequest(Trequest& r) {
    r.data.requestKind = rkNone;
    r.data.fullyDownloaded = false;
    r.data.countAsDownload = false;
    r.conn.reply.contentType.clear();
    r.data.releaseLastFile();
    return false;
}

bool limitAddressSpeed(Trequest& r) {
    policing().applyAddressLimit(r.data);
    return false;
}

bool identifyAccount(Trequest& r) {
    r.data.account = findAccount(r.conn.request.user, false);
    r.conn.ignoreSpeedLimit = r.data.account && accountRecursive(r.data.account, hasNoLimits);
    return false;
}

bool addStandardHeaders(Trequest& r) {
    r.conn.addHeader("Accept-Ranges: bytes");
    if (settings().sendKivIdentifier) r.conn.reply.addHeader({"Server: KIV ", kivVersion});
    return false;
}

// The page stands, but the procedure goes on to the checks that come before stopping.
bool showBanOrOverload(Trequest& r) {
    if (r.data.banState == bnBanned) {
        // With no-reply-ban the check asked for the connection to be closed without a word.
        if (r.conn.reply.mode == rmClose) return false;
        showPage(r, "ban");
        r.conn.reply.reason = "Banned: " + r.data.banReason;
    } else if (r.data.banState == bnOverLimits) {
        r.data.disconnectReason = reasonLimitsExceeded;
        showPage(r, "overload");
    }
    return false;
}

bool preFilterScript(Trequest& r) {
    runEventScript(eventPreFilterRequest, &r.data);
    return false;
}

bool refuseBadUserName(Trequest& r) {
    if (!isBadUserName(r.conn.request.user)) return false;
    r.conn.reply.mode = rmBadRequest;
    return true;
}

bool refuseUnknownMethod(Trequest& r) {
    if (r.conn.request.method == ThttpMethod::UNK) {
        r.conn.reply.mode = rmMethodNotAllowed;
        return true;
    }
    theStatistics().countHit();
    return false;
}

bool stopWhenBanned(Trequest& r) {
    return r.data.banState != bnNone;
}

// ---------------------------------------------------------------- the URL

bool readURL(Trequest& r) {
    const std::string_view target = r.conn.request.url;
    const size_t question = target.find('?');
    if (question != std::string_view::npos) parseQueryVariables(target.substr(question + 1), r.data.urlVars);
    r.path = r.url = urlDecode(target.substr(0, question), true);
    r.data.lastFileName = afterLastSlash(r.url);
    r.data.agent = shortAgent(r.conn.request.headerView("user-agent"));
    return false;
}

bool answerSelfTest(Trequest& r) {
    const auto& running = dispatchHooks().selfTestRunning;
    if (!running || !running() || r.url != "test") return false;
    replyPlainText(r, "KIV OK", "text/plain");
    return true;
}

bool refuseRelativeURL(Trequest& r) {
    if (r.url.starts_with('/')) return false;
    r.conn.reply.mode = rmBadRequest;
    return true;
}

bool requestScript(Trequest& r) {
    runEventScript(eventRequest, &r.data);
    if (!r.data.disconnectReason.empty()) return answer(r, "deny");
    return r.conn.reply.mode == rmRedirect;
}

// ---------------------------------------------------------------- special names, the node

bool serveIconURL(Trequest& r) {
    if (!startsWithIgnoringCase(r.url, "/~img")) return false;
    if (!serveIcon(r.data)) showPage(r, "not found");
    return true;
}

bool serveJQuery(Trequest& r) {
    if (!r.urlVarIs("mode", "jquery")) return false;
    std::string_view script = resource("jquery.min.js");
    if (script.empty()) return answer(r, "not found");
    replyPlainText(r, std::string(script), "text/javascript");
    return true;
}

bool resolveNode(Trequest& r) {
    r.f = nodeFromURL(r.url, nullptr, &r.seen);
    if (r.seen) r.seenNode = r.f.get();
    if (!r.f) {
        r.extra = afterLastSlash(r.url);
        r.url.resize(r.url.size() - r.extra.size());
        if (r.extra.starts_with('~') || r.extra == "favicon.ico") r.f = nodeFromURL(r.url);
    }
    r.data.requestNode = r.f.get();
    if (r.f) return false;
    if (sameIgnoringCase(r.path, "/robots.txt") && settings().stopSpiders) {
        replyPlainText(r, "User-agent: *\r\nDisallow: /", "text/plain");
        return true;
    }
    return answer(r, "not found");
}

bool redirectFolderWithoutSlash(Trequest& r) {
    if (!r.f->isFolder() || r.url.ends_with('/')) return false;
    r.conn.reply.mode = rmMovedPermanently;
    r.conn.reply.url = r.f->url();
    return true;
}

bool useDefaultFile(Trequest& r) {
    if (r.f->isFolder() && r.extra.empty()) {
        TnodeHandle file = defaultFile(*r.f, &r.data.folderRead);
        if (file) {
            r.folder = std::move(r.f);
            r.f = std::move(file);
            r.data.requestNode = r.f.get();
        }
    }
    if (settings().enableNoDefault && r.extra == "~nodefault") r.extra.clear();
    return false;
}

// A temporary node was made by this request from what it found on disk a moment ago, so only
// the tree's own nodes are looked up again.
bool refuseMissingOnDisk(Trequest& r) {
    const Tfile& f = *r.f;
    bool onDisk = f.isRealFolder() || f.isFile();
    if (!onDisk || f.isTemp() || existsOnDisk(r)) return false;
    return answer(r, "not found");
}

// ---------------------------------------------------------------- access

bool refuseForbiddenDownload(Trequest& r) {
    if (!r.f->isFile() || !r.f->isDownloadForbidden()) return false;
    return answer(r, "deny");
}

// A section of the root asked for from a page the user may see: the Referer points into a
// node of this host that the user may access.
// The node of the page that asked: a node of the tree, or one of the pages made for a folder
// under a "~" name (its upload form), which stands for that folder.
TnodeHandle refererNode(std::string path) {
    const std::string decoded = urlDecode(chop("?", path), true);
    if (TnodeHandle node = nodeFromURL(decoded)) return node;
    const std::string page = afterLastSlash(decoded);
    if (!page.starts_with('~')) return {};
    return nodeFromURL(decoded.substr(0, decoded.size() - page.size()));
}

bool refererGrantsSection(Trequest& r) {
    if (!r.f->isRoot() || !r.extra.starts_with('~')) return false;
    Ttpl* tpl = mainTemplate();
    if (!tpl || !tpl->hasSection(std::string_view(r.extra).substr(1))) return false;
    std::string host = requestHost(r.conn, settings().forwardedMask);
    std::string path = refererPathOnHost(r.conn.getHeader("referer"), host);
    if (path.empty()) return false;
    TnodeHandle from = refererNode(std::move(path));
    return from && accessFor(*from, r.who());
}

bool checkAccess(Trequest& r) {
    if (accessFor(*r.f, r.who())) return false;
    r.refererGrants = refererGrantsSection(r);
    if (r.refererGrants) return false;
    r.conn.reply.realm = r.f->recursiveRealm();
    refuseUnauthorized(r);
    if (settings().logOthers && findAccount(r.conn.request.user, false)) addLog("Login failed", &r.data);
    return true;
}

bool checkLogin(Trequest& r) {
    if (settings().freeLogin || r.refererGrants) return false;
    const ThttpRequest& q = r.conn.request;
    const Taccount* account = r.data.account;
    bool invalid = account ? account->pwd != q.pwd : !q.user.empty() && !usersInVFS().match(q.user, q.pwd);
    if (!invalid) return false;
    refuseUnauthorized(r);
    r.conn.reply.realm = "Invalid login";
    return true;
}

// ---------------------------------------------------------------- by name

bool serveFavicon(Trequest& r) {
    if (r.extra != "favicon.ico") return false;
    if (!serveIcon(r.data, iconProgram)) showPage(r, "not found");
    return true;
}

bool answerLogin(Trequest& r) {
    if (r.extra != "~login") return false;
    if (r.conn.request.user.empty()) {
        showPage(r, "unauthorized");
        if (!settings().loginRealm.empty()) r.conn.reply.realm = settings().loginRealm;
        return true;
    }
    const Taccount* withRedirect = r.data.account ? accountRecursive(r.data.account, hasRedirect) : nullptr;
    r.conn.reply.mode = rmRedirect;
    // The node's own URL is the path asked for, encoded for the Location line.
    r.conn.reply.url = withRedirect ? loginRedirectAddress(withRedirect->redir) : r.f->url();
    return true;
}

bool serveUploadForm(Trequest& r) {
    const std::string& e = r.extra;
    bool progress = e == "~upload+progress";
    if (!progress && e != "~upload" && e != "~upload-no-progress") return false;
    Tfile& f = *r.f;
    if (!f.isRealFolder()) {
        showPage(r, "deny");
    } else if (accountAllowed(actUpload, r.who(), &f)) {
        // A template of the owner's may lack the form: the visitor is then told it is not here.
        if (!showPage(r, progress ? "upload+progress" : "upload", &f)) showPage(r, "not found");
    } else {
        showPage(r, "unauthorized");
        runEventScript(eventUnauthorized, &r.data);
    }
    if (progress) {
        r.data.disconnectAfterReply = true;
        r.data.disconnectReason = "IE6 workaround";
    }
    return true;
}

// Without a results page in the template the folder is served as any request for it: its
// listing shows what arrived.
bool showUploadResults(Trequest& r) {
    if (r.conn.request.method != ThttpMethod::POST || r.data.uploadResults.empty()) return false;
    return getPage("upload-results", r.data, nullptr, r.f.get());
}

bool isArchiveRequest(const Trequest& r) {
    return r.extra == "~folder.tar" || r.urlVarIs("mode", "archive");
}

bool refuseUnbrowsable(Trequest& r) {
    bool listOrArchive = r.extra == "~folder.tar" || r.extra == "~files.lst";
    if (!listOrArchive || !r.f->isFolder() || r.f->has(nfBrowsable)) return false;
    return answer(r, "deny");
}

bool refuseBadReferer(Trequest& r) {
    const std::string& allowed = settings().allowedReferer;
    if (allowed.empty()) return false;
    std::string from = hostOfURL(r.conn.getHeader("referer"));
    if (from.empty() || from == requestHost(r.conn, settings().forwardedMask) || fileMaskMatch(allowed, from))
        return false;
    return answer(r, "deny");
}

bool serveArchive(Trequest& r) {
    if (!isArchiveRequest(r)) return false;
    const auto& archive = dispatchHooks().archive;
    if (!archive) return answer(r, "deny");
    archive(r.data, *r.f);
    return true;
}

bool serveFileList(Trequest& r) {
    bool asked = r.extra.starts_with("~files.lst") || (r.f->isFolder() && r.urlVarIs("tpl", "list"));
    if (!asked) return false;
    checkFileListTemplate();
    r.data.requestKind = rkPage;
    r.data.disconnectAfterReply = true;
    r.data.disconnectReason = "IE6 workaround";
    std::string page = getFolderPage(r.f.get(), &r.data, fileListTemplate());
    replyText(r.data, std::string(trimBlanks(page)));
    return true;
}

// The section a request names: "id" with mode=section, else "~name" at the root.
std::string requestedSection(const Trequest& r) {
    if (r.urlVarIs("mode", "section")) {
        const std::string* id = r.urlVar("id");
        return id && !id->empty() ? *id : "no-id";
    }
    if (r.f->isRoot() && !r.extra.empty()) return r.extra.substr(1);
    return {};
}

bool serveSection(Trequest& r) {
    std::string name = requestedSection(r);
    if (name.empty() || !r.f->isFolder() || startsWithIgnoringCase(name, "special:")) return false;
    std::unique_ptr<Ttpl> tpl = templateForFolder(*r.f);
    const TtplSection* section = tpl->findSection(name);
    if (!section || section->isPrivate) return false;
    getPage(name, r.data, tpl.get(), r.f.get());
    return true;
}

bool refuseUnknownName(Trequest& r) {
    if (r.extra.empty()) return false;
    return answer(r, "not found");
}

Ttpl& listingTemplate(const Trequest& r) {
    if (settings().getrightTemplate && isDownloadManager(r.conn.getHeader("user-agent")))
        return dmBrowserTemplate();
    return *mainTemplate();
}

bool serveNode(Trequest& r) {
    r.conn.reply.mode = isHead(r) ? rmHeadOnly : rmHeadAndBody;
    if (!isHead(r)) policing().noteDownloadActivity();
    r.data.setLastFile(r.f);
    Tfile& f = *r.data.lastFile;
    // A link asked for by its own path stands for its target, as it does in the listing.
    if (f.isLink()) {
        r.conn.reply.mode = rmRedirect;
        r.conn.reply.url = f.url();
        return true;
    }
    if (!f.isFolder()) {
        serveFile(r.data, f, r.seen && r.seenNode == &f ? &*r.seen : nullptr);
        return true;
    }
    const auto& deleteAction = dispatchHooks().deleteAction;
    if (deleteAction) deleteAction(r.data, f);
    r.data.requestKind = rkPage;
    replyText(r.data, getFolderPage(&f, &r.data, listingTemplate(r)));
    return true;
}

// The decision procedure, in order.
constexpr Tstep requestSteps[] = {
    useForwardedAddress,
    checkBans,
    resetForRequest,
    limitAddressSpeed,
    identifyAccount,
    addStandardHeaders,
    showBanOrOverload,
    preFilterScript,
    refuseBadUserName,
    refuseUnknownMethod,
    stopWhenBanned,
    readURL,
    answerSelfTest,
    refuseRelativeURL,
    requestScript,
    serveIconURL,
    serveJQuery,
    resolveNode,
    redirectFolderWithoutSlash,
    useDefaultFile,
    refuseMissingOnDisk,
    refuseForbiddenDownload,
    checkAccess,
    checkLogin,
    serveFavicon,
    answerLogin,
    serveUploadForm,
    showUploadResults,
    refuseUnbrowsable,
    refuseBadReferer,
    serveArchive,
    serveFileList,
    serveSection,
    refuseUnknownName,
    serveNode,
};

// ---------------------------------------------------------------- events

void refreshLine(TconnData* data) {
    owner().connectionChanged(data);
}

void connected(ThttpConn& conn) {
    TconnData& data = policing().connected(conn);
    refreshLine(&data);
    if (settings().flashOn == "connection" && conn.reply.mode != rmClose) owner().flash();
    runEventScript(eventConnected, &data);
}

void dataSent(TconnData& data) {
    double now = policing().now();
    if (now >= data.nextRefresh) {
        data.nextRefresh = now + refreshInterval;
        refreshLine(&data);
    }
    policing().noteDownloadActivity();
}

void requestBegun(TconnData& data) {
    data.urlVars.clear();
    data.postVars.clear();
    data.macroVars.clear();
}

void requestReady(TconnData& data) {
    data.dontLog = false;
    handleRequest(data);
}

void replySent(ThttpConn& conn, TconnData& data) {
    const auto& tray = servingHooks().refreshDownloadTray;
    if (tray) tray(data);
    if (data.disconnectAfterReply) conn.disconnect();
}

void formVariables(ThttpConn& conn, TconnData& data) {
    if (conn.post.mode != pmUrlencoded) return;
    std::vector<std::string> lines;
    parseUrlEncoded(conn.post.data, lines);
    for (std::string& line : lines) {
        std::string name = chop("=", line);
        data.postVars.add(std::move(name), std::move(line));
    }
}

void streamEnded(ThttpConn& conn, TconnData& data) {
    bool download = data.requestKind == rkFile || data.requestKind == rkArchive;
    if (conn.reply.mode == rmHeadAndBody && download) downloadCompleted(data);
    runEventScript(eventRequestCompleted, &data);
}

// The actions of an event of a connection that has a record.
void connectionEvent(TsrvEvent event, ThttpConn& conn, TconnData& data) {
    switch (event) {
    case evDisconnected:
        policing().disconnected(data);
        runEventScript(eventDisconnected, &data);
        break;
    case evDataReceived:
        policing().noteDownloadActivity();
        break;
    case evDataSent:
        dataSent(data);
        break;
    case evRequestBegun:
        requestBegun(data);
        break;
    case evRequestReady:
        requestReady(data);
        break;
    case evReplySent:
        replySent(conn, data);
        break;
    case evUploadFileBegin:
    case evUploadFileData:
    case evUploadFileEnd:
        if (dispatchHooks().uploadEvent) dispatchHooks().uploadEvent(event, data);
        break;
    case evFormVariables:
        formVariables(conn, data);
        break;
    case evFormVariable:
        data.postVars.add(conn.post.varname, conn.post.data);
        break;
    case evStreamEnded:
        streamEnded(conn, data);
        break;
    case evCannotOpenFile:
        data.error = "Can't open file";
        break;
    default:
        refreshLine(&data);
    }
}

bool refreshesCounters(TsrvEvent event) {
    switch (event) {
    case evServerStarted:
    case evServerStopped:
    case evConnected:
    case evDisconnected:
    case evRequestReady:
    case evPostEnd:
    case evStreamEnded:
        return true;
    default:
        return false;
    }
}

void serverEvent(TsrvEvent event) {
    owner().connectionChanged(nullptr);
    runEventScript(event == evServerStarted ? eventServerStart : eventServerStop);
}

} // namespace

TdispatchHooks& dispatchHooks() {
    static TdispatchHooks hooks;
    return hooks;
}

void handleRequest(TconnData& data) {
    Trequest r(data);
    TactiveRequest listed(r);
    // What the request found is forgotten with it: the folder read and the node it resolved to.
    struct TrequestForgotten {
        TconnData& data;
        ~TrequestForgotten() {
            data.folderRead.clear();
            data.requestNode = nullptr;
        }
    } forgotten{data};
    for (Tstep step : requestSteps)
        if (step(r)) break;
    Tfile* served = data.lastFile ? data.lastFile : r.f.get();
    if (served && served->hasRecursive(nfDontLog)) data.dontLog = true;
}

void onServerEvent(TsrvEvent event, ThttpConn* conn) {
    if (settings().preventStandby && dispatchHooks().keepSystemAwake) dispatchHooks().keepSystemAwake();
    TconnData* data = nullptr;
    if (!conn) {
        serverEvent(event);
    } else if (event == evConnected) {
        connected(*conn);
        data = connDataOf(*conn);
    } else {
        data = connDataOf(*conn);
        if (data) {
            policing().touch(*data);
            connectionEvent(event, *conn, *data);
        }
    }
    if (refreshesCounters(event)) owner().countersChanged();
    theLog().logServerEvent(event, data);
    // Kept until the log has written the request's line, which names the files it uploaded.
    if (data && event == evReplySent) data->uploadResults.clear();
    if (conn && conn->lockCount != 1) addLog("please report on the forum about this message", data);
}

// ---------------------------------------------------------------- pure pieces

std::string forwardedClientAddress(std::string_view forwardedFor) {
    std::string_view first = forwardedFor.substr(0, forwardedFor.find(','));
    std::string address(trimBlanks(first.substr(0, first.find(':'))));
    return addressMaskValid(address, true) ? address : std::string();
}

bool isBadUserName(std::string_view user) {
    return user.size() > maxUserNameLength || user.find_first_of("/\\:?*<>|") != std::string_view::npos;
}

void parseQueryVariables(std::string_view query, TnameValueList& vars) {
    while (!query.empty()) {
        size_t end = query.find('&');
        std::string item(query.substr(0, end));
        query.remove_prefix(end == std::string_view::npos ? query.size() : end + 1);
        std::replace(item.begin(), item.end(), '+', ' ');
        std::string value = urlDecode(item, true);
        std::string name = chop("=", value);
        vars.add(std::move(name), std::move(value));
    }
}

bool isDownloadManager(std::string_view userAgent) {
    for (std::string_view name : {"GetRight", "FDM", "FlashGet"})
        if (userAgent.find(name) != std::string_view::npos) return true;
    return false;
}

std::string loginRedirectAddress(std::string redirect) {
    if (redirect.find("://") != std::string::npos) return redirect;
    std::replace(redirect.begin(), redirect.end(), '\\', '/');
    if (!redirect.starts_with('/')) redirect.insert(0, 1, '/');
    return redirect;
}

std::string refererPathOnHost(std::string_view referer, std::string_view host) {
    if (referer.empty() || host.empty()) return {};
    return regexGet(referer, "://([^@]*@)?" + regexLiteral(host) + "(/.*)", 2, "i");
}

} // namespace kiv
