// The part of the request handling's per-connection record (TconnData, handling/connData.h) that
// the log and the counters read and write. It lives in this layer so that the log can work with
// a connection without knowing files, accounts or pages; TconnData derives from it and answers
// the few questions only it can answer through the virtual functions below.
//
// Ownership: the request handling creates the record on evConnected and frees it when the
// connection is disposed of; the log and the counters only borrow it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

class ThttpConn;

// Outcome of the ban and limit check.
enum TbanState { bnNone, bnBanned, bnOverLimits };

// What the current reply is; rkConnected until the first request.
enum TrequestKind { rkNone, rkFile, rkPage, rkIcon, rkConnected, rkArchive };

// One of the two byte counters the log reports, merged to one entry per second.
struct TbyteReport {
    int64_t counted = 0;   // bytes of the connection's counter already seen by the log
    int64_t waiting = 0;   // seen but not yet reported in an entry
    double lastReport = 0; // when the last entry was written, days since 1899-12-30
};

// The outcome of one uploaded file.
struct TuploadResult {
    std::string fileName; // name of the written file, or the uploaded name when none was written
    std::string reason;   // why it failed; empty for a success
    int32_t speed = 0;    // bytes per millisecond, rounded; 0 when no time elapsed
    int64_t size = -1;    // size of the written file, -1 when no file was opened
};

struct TconnRecord {
    TconnRecord() = default;
    TconnRecord(const TconnRecord&) = delete;
    TconnRecord& operator=(const TconnRecord&) = delete;
    virtual ~TconnRecord() = default;

    ThttpConn* conn = nullptr; // not owned
    // The client address: the peer address, or the forwarded one for a trusted proxy.
    std::string address;
    // Date-times are local day counts (days since 1899-12-30) of the program clock.
    double time = 0;         // when the connection was accepted
    double lastActivity = 0; // the connection's last event
    std::string disconnectReason;
    std::string error; // the reply's error ("Can't open file")
    TbanState banState = bnNone;
    TrequestKind requestKind = rkConnected;
    bool countAsDownload = false;
    bool disconnectAfterReply = false;
    bool dontLog = false;
    std::string uploadName;                   // the file name as uploaded
    std::string uploadFailure;                // empty while the upload goes well; set means refused
    double startTime = 0;                     // start of the current download or upload
    std::vector<TuploadResult> uploadResults; // of the current request

    // Marks the log keeps for the connection.
    bool requestLogged = false;   // an Apache line is due for the current request
    bool fullyDownloaded = false; // the "Fully downloaded" entry was written for this reply
    TbyteReport bytesGotReport;
    TbyteReport bytesSentReport;

    // Name of the VFS node served by the current reply; "" when none.
    virtual std::string servedNodeName() const { return {}; }
};

} // namespace kiv
