/*
 * Maps connection states and events to their names and decides which events drop a handler's
 * exception. Both tables are indexed by enum value, so a new enumerator needs its name at the same
 * place. Values outside the enums give an empty name.
 */
#include "httpserver/events.h"

#include <array>

namespace kiv {

namespace {

// The size follows the last enumerator: a surplus name fails to compile, a forgotten one leaves an
// empty view at the end.
constexpr std::array<std::string_view, csClosed + 1> stateNames = {
    "idle", "requesting", "receiving", "thinking", "replying", "sending", "disconnected",
};

constexpr std::array<std::string_view, evCannotOpenFile + 1> eventNames = {
    "evServerStarted",  "evServerStopped",  "evConnected",     "evDisconnected", "evDataReceived",
    "evDataSent",       "evRequestBegun",   "evRequestReady",  "evReplySent",    "evUploadFileBegin",
    "evUploadFileData", "evUploadFileEnd",  "evFormVariables", "evFormVariable", "evPostEnd",
    "evStreamEnded",    "evCannotOpenFile",
};

} // namespace

std::string_view connStateName(TconnState state) {
    return state >= csIdle && state <= csClosed ? stateNames[state] : std::string_view{};
}

std::string_view srvEventName(TsrvEvent event) {
    return event >= evServerStarted && event <= evCannotOpenFile ? eventNames[event] : std::string_view{};
}

bool eventDiscardsExceptions(TsrvEvent event) {
    switch (event) {
    case evServerStarted:
    case evServerStopped:
    case evConnected:
    case evUploadFileBegin:
    case evUploadFileData:
    case evUploadFileEnd:
    case evFormVariables:
    case evFormVariable:
    case evPostEnd:
        return true;
    // An event not listed above, such as evRequestReady, lets the exception through.
    default:
        return false;
    }
}

} // namespace kiv
