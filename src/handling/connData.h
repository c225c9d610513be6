// The request handling's record of one connection: created on evConnected, attached as the
// connection's `data`, kept after disconnection until the record has been shown and disposed of.
//
// The fields the log and the counters work with are in the base, TconnRecord, which lives below
// this layer; ThttpConn::data holds the TconnRecord base (recordOf in options/statistics.h reads
// it back), so always go through attachConnData/connDataOf rather than casting `data` yourself.
//
// Ownership: the record owns its open upload file, its macro variables and, when the node of the
// current reply is a temporary one (an item inside a real folder), that node. `account` points
// into the account list and a tree `lastFile` into the VFS tree; neither is owned. The
// connection is owned by the server until the record is disposed of (policing.h), which frees
// the connection first and then the record.
#pragma once

#include "httpserver/httpConn.h"
#include "httpserver/nameValueList.h"
#include "options/logConnRecord.h"
#include "scripting/variables.h"
#include "vfs/file.h"
#include "vfs/folderRead.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace kiv {

class Taccount;
class Tfile;
class TnodeHandle;
class ThttpConn;
class Ttpl;

// Whether gzip may be used for pages with this client.
enum TgzipMode { gmUndecided, gmOldBrowser, gmOther };

struct TconnData : TconnRecord {
    TconnData();
    // The virtual functions are defined here, in the header, so that the record's type
    // information is in every program that reads records (the macro commands below this layer
    // do), not only in those that link the request handling.
    ~TconnData() override {
        if (conn && conn->data == static_cast<TconnRecord*>(this)) conn->data = nullptr;
    }

    // Fields of TconnRecord: conn, address, time, lastActivity, disconnectReason, error,
    // banState, requestKind, countAsDownload, disconnectAfterReply, dontLog, uploadName,
    // uploadFailure, startTime, uploadResults and the log's marks.
    Taccount* account = nullptr; // the account named by the request's user, groups excluded
    Tfile* lastFile = nullptr;   // the node of the current reply; set it through setLastFile
    // The node the request being handled resolved to, for the event scripts that run meanwhile;
    // null outside the handling and before the path is resolved. Not owned.
    Tfile* requestNode = nullptr;
    std::string lastFileName;    // file-name part of the current URL
    std::string agent;           // short user agent
    std::string banReason;       // comment of the ban entry that matched
    TnameValueList urlVars;      // query variables, in the order received
    TnameValueList postVars;     // post variables
    std::string uploadDest;      // full path being written
    std::ofstream uploadFile;    // open while a file part is being written
    TgzipMode gzipMode = gmUndecided;
    double averageSpeed = 0; // bytes per second, set on disconnection when the line stays listed
    bool toDelete = false;   // waiting in the disposal list
    double nextRefresh = 0;  // earliest time the window line is refreshed again
    TrequestVars macroVars;  // the macro engine's request variables and `count` counters
    Ttpl* loadedTpl = nullptr; // listings' template from the `load tpl` macro; cached, not owned
    // What the default-file search read of the requested folder, for the folder's listing in
    // the same request; handleRequest forgets it when the request is done.
    TfolderRead folderRead;

    // Makes the handle's node the node of the current reply. A temporary node is taken over
    // (the handle is left empty) and lives until the next setLastFile/releaseLastFile or the
    // record's end; a tree node stays borrowed (the handle keeps it).
    void setLastFile(TnodeHandle& node);
    // Forgets the node of the current reply, freeing it when it was temporary.
    void releaseLastFile();
    // Whether `lastFile` is a temporary node owned by this record.
    bool ownsLastFile() const { return ownedLastFile != nullptr; }

    // The log's "%f": the name of `lastFile`, "" when there is none.
    std::string servedNodeName() const override { return lastFile ? lastFile->name : std::string(); }

private:
    std::unique_ptr<Tfile> ownedLastFile;
};

// The record of a connection, nullptr when it has none (not yet, or no longer attached). Inline:
// the macro commands below this layer read records too. The connection holds the base pointer;
// the request handling attaches nothing else.
inline TconnData* connDataOf(const ThttpConn& conn) {
    return static_cast<TconnData*>(static_cast<TconnRecord*>(conn.data));
}
// Creates the record for a new connection, attaches it as the connection's `data` and returns
// it. `address` starts as the peer address; `time` and `lastActivity` are `now` (a local day
// count). The connection must have no record yet. The record is freed by disposal (policing.h).
TconnData& attachConnData(ThttpConn& conn, double now);

} // namespace kiv
