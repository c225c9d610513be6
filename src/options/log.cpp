/*
 * Turns a message and its connection into one stamped entry, which goes to the log file, the
 * screen or both, and then to the owner. The short addLog forms gather the connection's facts and
 * end in the long one. The file name is worked out from the settings for every entry, so it can
 * change with the date or the user; setMaxLines changes the same limit that addLog trims the
 * screen to. The other functions save or open the screen's text and build traffic dump records.
 */
#include "options/log.h"

#include "httpserver/httpConn.h"
#include "httpserver/httpSrv.h"
#include "options/settings.h"
#include "platform/clock.h"
#include "util/addressMasks.h"
#include "util/dates.h"
#include "util/files.h"
#include "util/formats.h"
#include "util/ownerInterface.h"
#include "util/processes.h"
#include "util/tlv.h"

#include <chrono>
#include <cstdio>

namespace kiv {

std::string addressName(const std::vector<std::string>& address2name, std::string_view address) {
    // The name is at i and its mask at i + 1. The bound skips a last name without a mask: with 3
    // strings only the pair 0 and 1 is tried.
    for (size_t i = 0; i + 1 < address2name.size(); i += 2)
        if (addressMaskMatch(address2name[i + 1], address)) return address2name[i];
    return {};
}

TconnFacts connFacts(const ThttpConn* conn) {
    // Static, because the returned facts still point at these two after the call has ended.
    static const ThttpRequest noRequest;
    static const ThttpReply noReply;
    if (!conn) return {&noRequest, &noReply, {}, {}, {}};
    TconnFacts f{&conn->request, &conn->reply, conn->port, conn->srv.port(), conn->lastBytesGot};
    f.bytesSent = conn->bytesSent;
    f.bytesReceived = conn->bytesReceived;
    f.replyBodyBytes = conn->bytesSentThisReply;
    // The code that went out (206 for a part of a file); the mode's own before any header.
    f.statusCode = conn->reply.statusCode ? conn->reply.statusCode : replyModeCode(conn->reply.mode);
    f.closedByServer = conn->disconnectRequested;
    f.persistent = conn->persistent;
    return f;
}

Tlog::Tlog(Tsettings& settings, Tclock& clock) : s(settings), clock(clock) {}

Tlog::Tlog() : Tlog(settings(), programClock()) {}

std::tm Tlog::localTime() const {
    std::time_t t = std::chrono::system_clock::to_time_t(clock.localNow());
    std::tm tm{};
    // The clock's time is already local, so it is split with gmtime_r, which adds no zone offset;
    // localtime_r would shift it a second time.
    gmtime_r(&t, &tm);
    return tm;
}

double Tlog::now() const {
    using namespace std::chrono;
    // The double keeps fractions of a second, which the speed and byte counter entries need when
    // they subtract two of these values.
    return unixToDateTime(duration<double>(clock.localNow().time_since_epoch()).count());
}

void Tlog::addLog(std::string_view message, TconnRecord* conn, Tcolor color) {
    addLog(message, conn, connFacts(conn ? conn->conn : nullptr), color);
}

void Tlog::addLog(std::string_view message, TconnRecord* conn, const TconnFacts& facts, Tcolor color) {
    // With an Apache format set, the file takes request lines from writeApacheLine instead, and
    // entries stay out of it.
    const bool toFile = !s.logFileName.empty() && s.logApacheFormat.empty();
    // Leaving here also skips the owner's logAdded notification below.
    if (!toScreen && !toFile) return;

    const std::string stamp =
        timeStampText(localTime(), {s.logDate, s.logTime, s.useIsoDateFormat}, dateForms);
    const TmessageLines lines = splitMessage(message);
    std::string_view user, address, port;
    std::string name;
    // Without a connection the user, address, port and name all stay empty.
    if (conn) {
        user = facts.request->user;
        address = conn->address;
        port = facts.peerPort;
        name = addressName(s.address2name, address);
    }

    // A log file that cannot be written does not keep the entry from the screen.
    if (toFile)
        appendFile(logFileNameFor(user),
                   fileEntryText({stamp, user, address, port, name, &lines}, s.logFileTabbed));
    if (toScreen) {
        std::string info = conn ? connInfoText(user, address, port, name) : std::string();
        screen.appendEntry(stamp, info, lines.first, color, lines.rest);
        screen.trim(s.logMaxLines);
    }
    owner().logAdded(TlogEntry{std::string(message), conn, color});
}

std::string Tlog::logFileNameFor(const TconnRecord* conn) const {
    return logFileNameFor(conn && conn->conn ? std::string_view(conn->conn->request.user)
                                             : std::string_view());
}

std::string Tlog::logFileNameFor(std::string_view user) const {
    std::string name = expandLogFileName(s.logFileName, localTime(), user);
    return name.empty() ? name : inProgramFolder(name);
}

bool Tlog::save(const std::string& fileName) const {
    return saveFile(fileName, screen.text());
}

void Tlog::copyToEditor(std::string_view pattern) const {
    std::string text = pattern.empty() ? screen.text() : screen.matchingLines(pattern);
    if (text.empty()) {
        messageBox("It's empty", miInformation);
        return;
    }
    openTextInEditor(text);
}

bool Tlog::setMaxLines(std::string_view text) {
    try {
        // The assignment happens only once strToUInt has returned, so a text that makes it throw
        // leaves the old limit in force.
        s.logMaxLines = strToUInt(text);
    } catch (const std::exception&) {
        messageBox("Invalid value", miError);
        return false;
    }
    // Applied at once; otherwise the surplus lines would stay until the next entry is added.
    screen.trim(s.logMaxLines);
    return true;
}

Tlog& theLog() {
    // Built on the first call, which is also when the program's settings and clock are fetched for
    // it.
    static Tlog log;
    return log;
}

void addLog(std::string_view message, TconnRecord* conn, Tcolor color) {
    theLog().addLog(message, conn, color);
}

bool openTextInEditor(std::string_view text) {
    std::string temp = saveTempFile(text);
    std::string named = temp + ".txt";
    // An empty name means that no file was made, and the test then stops before the rename.
    if (temp.empty() || std::rename(temp.c_str(), named.c_str()) != 0) {
        // Here the file exists but could not be renamed, so it is removed rather than left behind.
        if (!temp.empty()) deleteTree(temp);
        messageBox("Cannot save temporary file", miError);
        return false;
    }
    runProgram(named);
    return true;
}

std::string dumpRecord(bool received, double localDateTime, std::string_view address, std::string_view port,
                       std::string_view data) {
    // The four records are joined first and then become the value of the one outer record, whose
    // code gives the direction.
    std::string inner = tlvEncode(10, doubleToBytes(localDateTime));
    inner += tlvEncode(11, address);
    inner += tlvEncode(12, port);
    inner += tlvEncode(13, data);
    return tlvEncode(received ? 1 : 2, inner);
}

} // namespace kiv
