#pragma once
// The application's answer to the server library: onServerEvent handles every event kind, and
// handleRequest decides, for each request that is ready, what the reply is.
//
// handleRequest is a fixed sequence of small named steps (see dispatch.cpp): the client
// address behind a trusted proxy, bans and limits, the per-address limit, the account, the
// standard header lines, the event scripts, the checks of user name and method, the URL and
// its query, then the special names and the node the path leads to, the access checks, and
// finally the outcome: a page from a template section, an archive, a file list, a file or a
// folder page. The first outcome reached ends the request unless a step says otherwise. What
// each outcome sends is built elsewhere (pages.h, fileServing.h, folderPage.h, icons.h).
//
// Everything runs on the main thread inside the server's notifications. A step may let pending
// messages run (listings, scripts); the connection stays locked meanwhile, and the nodes this
// request resolved are owned by its state until the request ends, or by the connection's record
// when one became the node of the reply (TconnData::lastFile).
#include "httpserver/events.h"
#include "httpserver/nameValueList.h"

#include <functional>
#include <string>
#include <string_view>

namespace kiv {

class ThttpConn;
class Tfile;
struct TconnData;

// What the dispatch needs from parts of the program that come on top of it. Each is optional;
// without it the step does what the comment says.
struct TdispatchHooks {
    // evUploadFileBegin, evUploadFileData and evUploadFileEnd of a connection with a record.
    // Without it uploaded data is not written anywhere.
    std::function<void(TsrvEvent event, TconnData& data)> uploadEvent;
    // The archive of folder `f` ("~folder.tar" or mode=archive). Without it the request is
    // refused with the "deny" page, as for an archive that cannot be built.
    std::function<void(TconnData& data, Tfile& f)> archive;
    // The delete action a folder page's POST may ask for, run before the folder is listed.
    // Without it nothing is deleted.
    std::function<void(TconnData& data, Tfile& f)> deleteAction;
    // The self test is running: a request for "test" is answered "KIV OK".
    std::function<bool()> selfTestRunning;
    // "prevent-standby" is on: the system is told on every event that it is in use.
    std::function<void()> keepSystemAwake;
};

TdispatchHooks& dispatchHooks();

// The server's onEvent. `conn` is null for evServerStarted and evServerStopped.
void onServerEvent(TsrvEvent event, ThttpConn* conn);

// Fills the connection's reply for the request that is ready (its mode starts as rmIgnore).
void handleRequest(TconnData& data);

// --- pure pieces of the procedure, callable with text alone ---

// The client address a trusted proxy reports in "x-forwarded-for": up to the first ",", then
// up to the first ":". "" when that is no valid address.
std::string forwardedClientAddress(std::string_view forwardedFor);

// A user name no account can have: longer than 100 characters or holding / \ : ? * < > |.
bool isBadUserName(std::string_view user);

// The query of a URL (after the "?") as name=value pairs: split at "&", "+" made a blank,
// percent-decoded; an item without "=" is a name with an empty value.
void parseQueryVariables(std::string_view query, TnameValueList& vars);

// The agents that get the light page for download managers.
bool isDownloadManager(std::string_view userAgent);

// Where "~login" sends a user whose account names `redirect`: an address with "://" as it is,
// any other with "/" in front (when missing) and every backslash made a slash.
std::string loginRedirectAddress(std::string redirect);

// The path a Referer names on this host (`host` as the request gave it), or "" when the
// Referer points elsewhere. Letter case is ignored; the host is taken literally.
std::string refererPathOnHost(std::string_view referer, std::string_view host);

} // namespace kiv
