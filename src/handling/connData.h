// The request handling's record of one connection: created on evConnected, attached as the
// connection's `data`, kept after disconnection until the record has been shown and disposed of.
//
// This header is the data model only. What fills and uses these fields (policing, dispatch,
// uploads, disposal) comes with the request handling itself; the fields the log and the
// counters work with are in the base, TconnRecord, which lives below this layer.
//
// Ownership: the record owns its open upload file; `account` and `lastFile` point into the account list and
// the VFS tree and are not owned (the handling releases `lastFile` when the record is disposed of). The
// connection's macro variables and its per-download tray icon are owned here too; they join when the macro
// engine and the desktop program define them.
#pragma once

#include "httpserver/nameValueList.h"
#include "options/logConnRecord.h"
#include "scripting/variables.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace kiv {

class Taccount;
class Tfile;

// Whether gzip may be used for pages with this client.
enum TgzipMode { gmUndecided, gmOldBrowser, gmOther };

// TconnRecord::servedNodeName (the log's "%f") is to be answered from `lastFile` here once
// the VFS node type exists.
struct TconnData : TconnRecord {
    // Fields of TconnRecord: conn, address, time, lastActivity, disconnectReason, error,
    // banState, requestKind, countAsDownload, disconnectAfterReply, dontLog, uploadName,
    // uploadFailure, startTime, uploadResults and the log's marks.
    Taccount* account = nullptr; // the account named by the request's user, groups excluded
    Tfile* lastFile = nullptr;   // the node of the current reply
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
};

} // namespace kiv
