// Which server events become log entries, and in which words.

#include "httpserver/httpConn.h"
#include "httpserver/textFunctions.h"
#include "options/log.h"
#include "options/logApache.h"
#include "options/settings.h"
#include "platform/clock.h"
#include "util/addressMasks.h"
#include "util/files.h"
#include "util/formats.h"

#include <cmath>
#include <cstdio>

namespace kiv {

namespace {

std::string format(const char* pattern, auto... values) {
    std::string out(size_t(std::snprintf(nullptr, 0, pattern, values...)), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, values...);
    return out;
}

bool endsText(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && sameIgnoringCase(s.substr(s.size() - suffix.size()), suffix);
}

std::string_view firstLineOf(std::string_view head) {
    return head.substr(0, head.find_first_of("\r\n"));
}

// The request head as the "Request dump" entry shows it: credentials of Authorization and
// Proxy-Authorization lines are replaced, so that passwords do not reach the screen and the
// log file. The scheme word stays, which is what debugging usually needs.
std::string withoutCredentials(std::string_view head) {
    std::string out;
    out.reserve(head.size());
    while (!head.empty()) {
        size_t end = head.find('\n');
        std::string_view line = head.substr(0, end == std::string_view::npos ? head.size() : end + 1);
        head.remove_prefix(line.size());
        if (startsWithIgnoringCase(line, "authorization:") ||
            startsWithIgnoringCase(line, "proxy-authorization:")) {
            size_t colon = line.find(':');
            std::string_view value = trimBlanks(line.substr(colon + 1));
            std::string_view scheme = value.substr(0, value.find(' '));
            out.append(line.substr(0, colon + 1));
            out += ' ';
            out += scheme;
            out += " <hidden>";
            if (line.back() == '\n') out += line.ends_with("\r\n") ? "\r\n" : "\n";
            continue;
        }
        out += line;
    }
    return out;
}

// The %z field: the files of this request that were stored, joined with "|".
std::string uploadedFileNames(const TconnRecord& conn) {
    std::string names;
    for (const auto& u : conn.uploadResults) {
        if (!u.reason.empty()) continue;
        if (!names.empty()) names += '|';
        names += u.fileName;
    }
    return names;
}

// Modes in which something was served; with "Only served requests" the others are not logged.
bool served(TreplyMode mode) {
    return mode == rmHeadAndBody || mode == rmHeadOnly || mode == rmRedirect;
}

} // namespace

void Tlog::logServerEvent(TsrvEvent event, TconnRecord* conn) {
    if (!mayWrite(event, conn)) {
        // What the full path would still do for such an event: the marks of a new request, and
        // the byte counters whose entries are off keep up with the connection.
        if (!conn) return;
        const ThttpConn* c = conn->conn;
        if (event == evRequestBegun) {
            conn->requestLogged = false;
            conn->fullyDownloaded = false;
        } else if (event == evDataReceived) {
            conn->bytesGotReport.counted = c ? c->bytesReceived : 0;
        } else if (event == evDataSent) {
            conn->bytesSentReport.counted = c ? c->bytesSent : 0;
        }
        return;
    }
    logServerEvent(event, conn, connFacts(conn ? conn->conn : nullptr));
}

bool Tlog::apacheLineDue(const TconnRecord& conn) const {
    return conn.requestLogged && !s.logFileName.empty() && !s.logApacheFormat.empty();
}

// Whether, with the settings as they are now, the event could write an entry, a line or a dump,
// or set a mark that a later entry reads. The rest skip the facts, the decoded URL and the
// filters, none of which has an effect of its own; the settings are read afresh every time, so
// nothing needs to be told of a change.
bool Tlog::mayWrite(TsrvEvent event, const TconnRecord* conn) const {
    switch (event) {
    case evServerStarted:
        return s.logServerStart;
    case evServerStopped:
        return s.logServerStop;
    default:
        break;
    }
    if (!conn) return false;
    switch (event) {
    case evConnected:
        return s.logConnections;
    case evDisconnected:
        return s.logDisconnections || apacheLineDue(*conn);
    case evDataReceived:
        return dumpTraffic || s.logBytesReceived;
    case evDataSent:
        return dumpTraffic || s.logBytesSent;
    case evRequestReady:
        // Marks the request for the Apache line, which the log file may be given before the
        // reply goes.
        return true;
    case evReplySent:
        return s.logReplies || apacheLineDue(*conn);
    case evUploadFileBegin:
    case evUploadFileEnd:
        return uploads;
    case evStreamEnded:
        return s.logFullDownloads && (conn->requestKind == rkFile || conn->requestKind == rkArchive);
    default:
        return false;
    }
}

bool Tlog::filteredOut(TsrvEvent event, const TconnRecord* conn, const std::string& url) const {
    if (!conn) return false;
    if (conn->dontLog && event != evDisconnected) return true;
    if (conn->banState == bnBanned && !s.logBanned) return true;
    if (event > evDisconnected) {
        if ((startsWithIgnoringCase(url, "/~img") || endsText(url, "/favicon.ico")) && !s.logIcons)
            return true;
        if (conn->requestKind == rkPage && !s.logBrowsing) return true;
        if (url == "/~progress" && !s.logProgress) return true;
    }
    return !s.doNotLogAddress.empty() && addressMaskMatch(s.doNotLogAddress, conn->address);
}

void Tlog::logServerEvent(TsrvEvent event, TconnRecord* conn, const TconnFacts& facts) {
    if (conn && dumpTraffic && (event == evDataReceived || event == evDataSent))
        writeDump(event, *conn, facts);
    if (conn && event == evRequestBegun) {
        // The marks belong to one request; a keep-alive connection starts each one afresh.
        conn->requestLogged = false;
        conn->fullyDownloaded = false;
    }
    if (conn && byteCounterOff(event, *conn, facts)) return;
    // Most URLs hold no escape and read the same decoded; they are used as they stand.
    const std::string& raw = facts.request->url;
    std::string decoded;
    const std::string& url = raw.find('%') == std::string::npos ? raw : (decoded = urlDecode(raw, true));
    if (filteredOut(event, conn, url)) return;

    switch (event) {
    case evServerStarted:
        if (s.logServerStart) addLog("Server start");
        return;
    case evServerStopped:
        if (s.logServerStop) addLog("Server stop");
        return;
    default:
        break;
    }
    if (!conn) return;

    switch (event) {
    case evConnected:
        if (s.logConnections) addLog("Connected", conn, facts, clBlack);
        break;
    case evDisconnected:
        writeApacheLine(*conn, facts, true);
        if (s.logDisconnections) {
            std::string m = "Disconnected";
            if (facts.closedByServer) m += " by server";
            if (!conn->disconnectReason.empty()) m += ": " + conn->disconnectReason;
            if (facts.bytesSent > 0) m += format(" - %lld bytes sent", (long long)facts.bytesSent);
            addLog(m, conn, facts, clBlack);
        }
        break;
    case evDataReceived:
        byteCounterEntry(conn->bytesGotReport, facts.bytesReceived, "Got %lld bytes", conn, facts);
        break;
    case evDataSent:
        byteCounterEntry(conn->bytesSentReport, facts.bytesSent, "Sent %lld bytes", conn, facts);
        break;
    case evRequestReady:
        if (s.logOnlyServed && !served(facts.reply->mode)) break;
        conn->requestLogged = true;
        if (s.logRequests)
            addLog("Requested " + std::string(methodName(facts.request->method)) + ' ' + url, conn, facts,
                   clBlack);
        if (s.logDumpRequest)
            addLog("Request dump\r\n" + withoutCredentials(facts.request->full), conn, facts, clBlack);
        break;
    case evReplySent:
        writeApacheLine(*conn, facts, false);
        if (s.logReplies) logReply(*conn, facts);
        break;
    case evUploadFileBegin:
        if (uploads && conn->uploadFailure.empty())
            addLog("Uploading " + conn->uploadName, conn, facts, clBlack);
        break;
    case evUploadFileEnd:
        // The upload handling has just recorded the file's result.
        if (uploads && conn->uploadFailure.empty() && !conn->uploadResults.empty()) {
            const TuploadResult& u = conn->uploadResults.back();
            addLog(format("Fully uploaded -  %s @ %d KB/s", formatSize(u.size).c_str(), int(u.speed)), conn,
                   facts, clBlack);
        }
        break;
    case evStreamEnded:
        if (s.logFullDownloads && (conn->requestKind == rkFile || conn->requestKind == rkArchive)) {
            int64_t size = facts.replyBodyBytes;
            addLog(format("Fully downloaded - %s @ %lld KB/s - %s", formatSize(size).c_str(),
                          (long long)speedSince(conn->startTime, size), url.c_str()),
                   conn, facts, clBlack);
            conn->fullyDownloaded = true;
        }
        break;
    default:
        break;
    }
}

bool Tlog::byteCounterOff(TsrvEvent event, TconnRecord& conn, const TconnFacts& facts) const {
    // Data events come for every chunk: without their check mark only the counting goes on,
    // and the filters are not worth their work.
    if (event == evDataReceived && !s.logBytesReceived)
        conn.bytesGotReport.counted = facts.bytesReceived;
    else if (event == evDataSent && !s.logBytesSent)
        conn.bytesSentReport.counted = facts.bytesSent;
    else
        return false;
    return true;
}

void Tlog::logReply(TconnRecord& conn, const TconnFacts& facts) {
    const ThttpReply& reply = *facts.reply;
    switch (reply.mode) {
    case rmHeadAndBody:
        if (!conn.fullyDownloaded)
            addLog("Served " + formatSize(facts.replyBodyBytes), &conn, facts, clBlack);
        return;
    case rmHeadOnly:
        addLog("Served head", &conn, facts, clBlack);
        return;
    case rmRedirect:
        addLog("Redirected to " + reply.url, &conn, facts, clBlack);
        return;
    case rmNotModified:
        addLog("Not modified, use cache", &conn, facts, clBlack);
        return;
    default:
        if (s.logOnlyServed) return;
        std::string m = format("Not served: %d - ", replyModeCode(reply.mode));
        m += replyModeName(reply.mode);
        if (!conn.error.empty()) m += ": " + conn.error;
        addLog(m, &conn, facts, clBlack);
    }
}

void Tlog::byteCounterEntry(TbyteReport& r, int64_t counter, const char* pattern, TconnRecord* conn,
                            const TconnFacts& facts) {
    int64_t fresh = counter - r.counted;
    if (fresh <= 0) return;
    r.counted = counter;
    double t = now();
    if ((t - r.lastReport) * 86400 > 1) {
        addLog(format(pattern, (long long)(r.waiting + fresh)), conn, facts, clBlack);
        r.waiting = 0;
        r.lastReport = t;
    } else {
        r.waiting += fresh;
    }
}

int64_t Tlog::speedSince(double start, int64_t bytes) const {
    double ms = (now() - start) * 86400000.0;
    return ms > 0 ? std::llround(double(bytes) / ms) : 0;
}

void Tlog::writeApacheLine(TconnRecord& conn, const TconnFacts& facts, bool disconnecting) {
    if (!conn.requestLogged || s.logFileName.empty() || s.logApacheFormat.empty()) return;
    conn.requestLogged = false;
    const ThttpRequest& req = *facts.request;
    const std::string time = apacheTimeText(localTime(), long(clock.utcOffset(clock.utcNow()).count() / 60));
    const std::string node = conn.servedNodeName();
    const std::string uploaded = uploadedFileNames(conn);
    // Still marked at disconnection means the reply never completed, unless the mode sends nothing.
    const TreplyMode mode = facts.reply->mode;
    const bool sendsNothing = mode == rmClose || mode == rmIgnore;
    // The server closes after every reply but a file or a page (errors, redirects, 304).
    const bool closesAfter = conn.disconnectAfterReply || !facts.persistent || facts.closedByServer ||
                             (mode != rmHeadAndBody && mode != rmHeadOnly);
    const char close = disconnecting && !sendsNothing ? 'X' : closesAfter ? '-' : '+';
    TapacheRequest r;
    r.address = conn.address;
    r.bodyBytes = facts.replyBodyBytes;
    r.closeFlag = close;
    r.nodeName = node;
    r.method = methodName(req.method);
    r.serverPort = facts.serverPort;
    r.firstLine = firstLineOf(req.full);
    r.statusCode = facts.statusCode;
    r.time = time;
    r.user = req.user;
    r.uploaded = uploaded;
    r.header = [&req](std::string_view name) { return req.getHeader(name); };
    appendFile(logFileNameFor(req.user), apacheLine(s.logApacheFormat, r) + "\r\n");
}

void Tlog::writeDump(TsrvEvent event, const TconnRecord& conn, const TconnFacts& facts) {
    // The server keeps no copy of what it sends, so a sent-data record carries no data.
    bool received = event == evDataReceived;
    appendFile(dumpFileName,
               dumpRecord(received, now(), conn.address, facts.peerPort, received ? facts.lastBytesGot : ""));
}

} // namespace kiv
