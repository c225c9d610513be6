#pragma once
// The seam between the request handling and the event scripts, kept on the scripting side so
// that macro commands can raise events too. The handling names the moment
// ("connected", "request", "unauthorized", ...); the scripting layer, once it installs `run`,
// runs the section of the events file with that name. Until then an event does nothing and its
// output is empty, so the server works the same without any events file.
//
// Main thread only. A script may let pending messages run, so a caller must not keep pointers
// into the tree or the connection lists across runEventScript that it would not keep across
// pumpMessages().
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

struct TconnData;

// The events the request handling raises, by the names the events file uses.
inline constexpr const char* eventServerStart = "server start";
inline constexpr const char* eventServerStop = "server stop";
inline constexpr const char* eventConnected = "connected";
inline constexpr const char* eventDisconnected = "disconnected";
inline constexpr const char* eventPreFilterRequest = "pre-filter-request";
inline constexpr const char* eventRequest = "request";
inline constexpr const char* eventUnauthorized = "unauthorized";
inline constexpr const char* eventRequestCompleted = "request completed";
inline constexpr const char* eventDownload = "download";
inline constexpr const char* eventDownloadName = "download name";
inline constexpr const char* eventDownloadCompleted = "download completed";
inline constexpr const char* eventUploadName = "upload name";
inline constexpr const char* eventUploadCompleted = "upload completed";
inline constexpr const char* eventUploadFailed = "upload failed";
inline constexpr const char* eventArchiveName = "archive name";
inline constexpr const char* eventFileDeleting = "file deleting";
inline constexpr const char* eventFileDeleted = "file deleted";
// Events of the program rather than of the server; they run without a connection.
inline constexpr const char* eventStart = "start";
inline constexpr const char* eventQuit = "quit";
inline constexpr const char* eventOnMacroRename = "on macro rename";

// Extra symbols a script of one event can read, as (name, value) with the name in "%...%".
using TeventSymbols = std::vector<std::pair<std::string, std::string>>;

struct TeventHooks {
    // Runs the script of event `name` for the connection `data` (nullptr for events of the
    // server as a whole) and gives its output. Failures stay inside: a failing script must not
    // stop the work that raised the event.
    std::function<std::string(std::string_view name, TconnData* data, const TeventSymbols& symbols)> run;
};

// The program's hooks; empty until the event scripts are installed.
TeventHooks& eventHooks();

// Runs the event through the hooks; "" when none is installed.
std::string runEventScript(std::string_view name, TconnData* data = nullptr,
                           const TeventSymbols& symbols = {});

} // namespace kiv
