#pragma once

#include <string_view>

namespace kiv {

// Where a connection is in its request/reply cycle. The order is relied on by the management
// interface and the log, which index the names below with it.
enum TconnState {
    csIdle,
    csReadingHeader,
    csReadingBody,
    csRequestReady,
    csSendingHeader,
    csSendingBody,
    csClosed,
};

// Everything the server library reports to the application through ThttpSrv::onEvent. The
// connection argument is null for the first two.
enum TsrvEvent {
    evServerStarted,
    evServerStopped,
    evConnected,
    evDisconnected,
    evDataReceived,
    evDataSent,
    evRequestBegun,
    evRequestReady,
    evReplySent,
    evUploadFileBegin,
    evUploadFileData,
    evUploadFileEnd,
    evFormVariables,
    evFormVariable,
    evPostEnd,
    evStreamEnded,
    evCannotOpenFile,
};

// The names the management interface shows for each state ("idle", "requesting", ...).
std::string_view connStateName(TconnState state);

// The identifier of an event ("evConnected"), for logs and test failure messages.
std::string_view srvEventName(TsrvEvent event);

// Whether an exception thrown by the application's handler for this event is dropped (true)
// or ends the socket notification being served (false). Post events are dropped so that a
// failing upload handler cannot tear down the connection in the middle of a body.
bool eventDiscardsExceptions(TsrvEvent event);

} // namespace kiv
