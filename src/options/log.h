// The log: what the server does, shown in the log pane (TlogScreen) and appended to the log file,
// either as a tab-separated or multi-line copy of the entries or as one Apache-style line per
// request.
//
// Entries come from two roads. Other subsystems call addLog for their own events (they test the
// "Other events" check mark themselves). The request handling calls logServerEvent for every
// server event after it has dealt with it; that applies the filters and the check marks of the
// settings and writes the traffic dump while it is switched on.
//
// Single-threaded, like the server. The settings, the clock and the connection records are
// borrowed; Tlog owns only the screen.
#pragma once

#include "httpserver/events.h"
#include "httpserver/reply.h"
#include "httpserver/request.h"
#include "options/logConnRecord.h"
#include "options/logFormat.h"
#include "options/logScreen.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class Tclock;
class ThttpConn;
struct Tsettings;

// One entry, as the owner's logAdded notification receives it.
struct TlogEntry {
    std::string message;         // one or more lines
    TconnRecord* conn = nullptr; // not owned; none for entries of no connection
    Tcolor color = clBlack;      // of the first line
};

// The name that `address2name` (name and address mask alternating) gives an address: the first
// entry whose mask matches; "" for none.
std::string addressName(const std::vector<std::string>& address2name, std::string_view address);

// What the log reads of the server's connection, gathered once per entry. Built from a
// ThttpConn by connFacts(); the request and reply pointers are never null.
struct TconnFacts {
    const ThttpRequest* request;
    const ThttpReply* reply;
    std::string_view peerPort;
    std::string_view serverPort;
    std::string_view lastBytesGot;
    int64_t bytesSent = 0; // every byte sent on the connection
    int64_t bytesReceived = 0;
    int64_t replyBodyBytes = 0;  // body bytes sent for the current reply
    int statusCode = 0;          // of the current reply
    bool closedByServer = false; // the server asked for the disconnection
    bool persistent = true;      // stays open after the reply
};
// The facts of `conn`, or of an empty request and reply when null.
TconnFacts connFacts(const ThttpConn* conn);

class Tlog {
public:
    explicit Tlog(Tsettings& settings, Tclock& clock);
    // On the program's settings and clock.
    Tlog();

    // The check marks that are not options: "Log to screen" and "Uploads" start on, "Dump
    // traffic" starts off.
    bool toScreen = true;
    bool uploads = true;
    bool dumpTraffic = false;
    // The traffic dump; a relative name lies in the program folder.
    std::string dumpFileName = "kiv-dump.bin";
    // The system's date and time forms for the time stamps (tests give fixed ones).
    TdateForms dateForms = systemDateForms();

    TlogScreen screen;

    // Adds one entry to the screen and to the tab-separated or multi-line log file. Does nothing
    // unless "Log to screen" is on or a log file without Apache format is set.
    void addLog(std::string_view message, TconnRecord* conn = nullptr, Tcolor color = clBlack);
    // The same with the connection's facts already gathered.
    void addLog(std::string_view message, TconnRecord* conn, const TconnFacts& facts, Tcolor color);

    // Logs one server event of `conn` (null for the server's start and stop).
    void logServerEvent(TsrvEvent event, TconnRecord* conn);
    // The same with the connection's facts already gathered.
    void logServerEvent(TsrvEvent event, TconnRecord* conn, const TconnFacts& facts);

    // The log file name with its date tokens expanded for now and the connection's user; a
    // relative name lies in the program folder. "" when there is no log file.
    std::string logFileNameFor(const TconnRecord* conn) const;
    std::string logFileNameFor(std::string_view user) const;

    // Commands of the log pane. "Save" writes the text to "kiv.log" beside the program, "Save as"
    // to a file the owner picked; true on success.
    bool save(const std::string& fileName = "kiv.log") const;
    // "Copy to editor": the whole text, or with a pattern only the lines containing it, opened
    // in the user's editor. Tells the owner "It's empty" when there is nothing to write.
    void copyToEditor(std::string_view pattern = {}) const;
    // "Max lines on screen": a blank text means no limit; "Invalid value" for anything else that
    // is not a number. Trims the screen to the new maximum.
    bool setMaxLines(std::string_view text);

    // Local time now as the log shows it, and as a day count.
    std::tm localTime() const;
    double now() const;

private:
    // A byte counter's entry, merged with the bytes of the last second.
    void byteCounterEntry(TbyteReport& report, int64_t counter, const char* format, TconnRecord* conn,
                          const TconnFacts& facts);
    void writeApacheLine(TconnRecord& conn, const TconnFacts& facts, bool disconnecting);
    void writeDump(TsrvEvent event, const TconnRecord& conn, const TconnFacts& facts);
    void logReply(TconnRecord& conn, const TconnFacts& facts);
    bool filteredOut(TsrvEvent event, const TconnRecord* conn, const std::string& url) const;
    bool mayWrite(TsrvEvent event, const TconnRecord* conn) const;
    bool apacheLineDue(const TconnRecord& conn) const;
    bool byteCounterOff(TsrvEvent event, TconnRecord& conn, const TconnFacts& facts) const;
    // Bytes per millisecond since the transfer began, rounded; 0 when no time has passed.
    int64_t speedSince(double start, int64_t bytes) const;

    Tsettings& s;
    Tclock& clock;
};

// The program's log.
Tlog& theLog();
void addLog(std::string_view message, TconnRecord* conn = nullptr, Tcolor color = clBlack);

// Writes `text` to a temporary ".txt" file and opens it with the user's editor. Tells the owner
// "Cannot save temporary file" and returns false when the file cannot be made.
bool openTextInEditor(std::string_view text);

// The traffic dump record of one chunk: code 1 (received) or 2 (sent) holding the records 10
// (the local date-time as a double), 11 (address), 12 (port) and 13 (the data).
std::string dumpRecord(bool received, double localDateTime, std::string_view address, std::string_view port,
                       std::string_view data);

} // namespace kiv
