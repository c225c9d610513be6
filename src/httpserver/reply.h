#pragma once

#include "httpserver/bodyStream.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace kiv {

// What the connection sends for the current request. The order indexes the tables behind
// replyModeName, replyModeCode and replyModeDefaultBody; new modes go at the end.
enum TreplyMode {
    rmHeadAndBody,
    rmHeadOnly,
    rmDeny,
    rmUnauthorized,
    rmNotFound,
    rmBadRequest,
    rmInternalError,
    rmClose,
    rmIgnore,
    rmMethodNotAllowed,
    rmRedirect,
    rmOverload,
    rmRequestTooLarge,
    rmMovedPermanently,
    rmNotModified,
    rmRangeNotSatisfiable,
    rmNotImplemented,
};

// How ThttpReply::body is to be read.
enum TbodyMode { bmFile, bmString, bmStream };

// Display name of a mode for the management interface and the log ("Head+Body", ...).
std::string_view replyModeName(TreplyMode mode);
// HTTP status code of a mode; 0 for rmClose and rmIgnore, which send nothing.
int replyModeCode(TreplyMode mode);
// The body sent when an error mode has no body of its own; every "%url%" becomes `url`.
std::string replyModeDefaultBody(TreplyMode mode, std::string_view url);
// Standard reason phrase of a status code; "" for codes without one (304 included).
std::string_view statusPhrase(int code);

// A byte range resolved against the size of the body.
struct TbyteRange {
    enum Tkind { rkWhole, rkPartial, rkUnsatisfiable };
    Tkind kind;
    int64_t firstByte, lastByte;
};

// Resolves a requested range (-1 = not given; first -1 with last N is the suffix form "the last N
// bytes") against a body of `size` bytes. A last byte at or past the end is clamped to the end, a
// suffix longer than the body means the whole body, and a range whose first byte lies past the end
// cannot be satisfied. A range written backwards (first > last) is not a valid range and is
// ignored, as if none had been asked for. Pure; callable with numbers alone.
TbyteRange resolveRange(int64_t firstByte, int64_t lastByte, int64_t size);

// The reply record the application fills during evRequestReady. Move-only: it owns the stream.
struct ThttpReply {
    TreplyMode mode = rmIgnore;
    // A complete header set by the application; when not empty it replaces the generated one.
    std::string header;
    std::string contentType;
    // Extra header lines, each ending with "\r\n", in the order they were added.
    std::string additionalHeaders;
    TbodyMode bodyMode = bmString;
    // The file name (bmFile) or the body text (bmString).
    std::string body;
    // The body for bmStream; the connection takes it over when it opens the body and frees it
    // after the reply. With bmFile it may hold the file at `body` already opened by the
    // application (which read its facts from it), and is then sent instead of opening it again.
    std::unique_ptr<TbodyStream> bodyStream;
    int64_t firstByte = -1, lastByte = -1;
    std::string realm;
    std::string url;
    // Reason phrase of the status line; the standard one is used when empty.
    std::string reason;
    // The code of the status line last built for this reply (206 for a partial body), 0 before
    // any: what the log reports as the status actually sent.
    int statusCode = 0;

    void addHeader(std::string_view line);
    // The same for a line made of `parts`, which are joined in place without a temporary.
    void addHeader(std::initializer_list<std::string_view> parts);
    // "HTTP/1.1 code reason\r\n" plus the Content-Type line; fills `reason` with the standard
    // phrase when it is empty.
    std::string statusLine(int code);
    std::string modeStatusLine(TreplyMode m) { return statusLine(replyModeCode(m)); }
};

} // namespace kiv
