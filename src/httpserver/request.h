#pragma once

// The request record and the header step that fills it from a connection's buffer.

#include "httpserver/nameValueList.h"
#include "httpserver/post.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

enum class ThttpMethod { UNK, GET, POST, HEAD };

// "UNK", "GET", "POST", "HEAD".
const char* methodName(ThttpMethod method);

// One per connection, overwritten by each request's header.
struct ThttpRequest {
    std::string full; // the header block, request line included, without the closing empty line
    ThttpMethod method = ThttpMethod::UNK;
    std::string url;             // the request target as received, not decoded
    std::string ver;             // after "HTTP/", upper-cased ("1.1"); empty when absent
    std::int64_t firstByte = -1; // requested range; -1 = not given
    std::int64_t lastByte = -1;
    TnameValueList headers; // one entry per header line, split at the first ':'
    TnameValueList cookies; // split at the first '='; values URL-decoded
    std::string user;       // Basic authorization, trimmed
    std::string pwd;        // Basic authorization, as sent

    // Value of the first header (cookie) so named, ignoring case, trimmed; "" when absent and
    // always "" for an unknown method, so nothing of a refused request is acted upon.
    std::string getHeader(std::string_view name) const;
    // The same value as a view into the record, valid until the record changes.
    std::string_view headerView(std::string_view name) const;
    std::string getCookie(std::string_view name) const;

    // Empties the record but keeps its buffers, which the next request of a keep-alive
    // connection fills again.
    void clear();
};

// How long the header step waits for the end of a header before it answers 414. Browsers that
// carry many cookies send headers of several kilobytes, so the limit is generous.
inline constexpr std::size_t maxHeaderWait = 16384;

// What the header step found; the connection acts on it (the step itself never touches a
// socket or the connection's state).
enum TheaderStep {
    hsIncomplete, // no end of header yet: wait for more bytes
    hsCtrlC,      // the client typed Ctrl-C into an unfinished header: close without a reply
    hsTooLarge,   // no end of header within maxHeaderWait bytes: answer 414 at once, then close
    hsDiscarded,  // a header was cut from the buffer but could not be read; nothing else changed
    hsCodedBody,  // the body comes in a transfer coding (such as chunked) that is not read here:
                  // answer 501 at once, then close, as the body's end cannot be found
    hsParsed,     // `request` (and `persistent`, `post`) are filled. For POST, `post.received`
                  // holds the bytes left in the buffer and the body step follows at once;
                  // any other method makes the request ready, its body (if it announced one)
                  // skipped: what of it is in the buffer is taken out, `post.received` counts it.
};

// The header step over a connection's receive buffer. Line breaks before a request line are
// dropped (clients may send one after a body). A complete header (ended by "\r\n\r\n", or
// failing that "\r\r") is removed from `buffer` with its terminator and parsed; bytes behind
// it stay. `scanned` is the step's own bookmark between calls on the same buffer: how far the
// buffer is known to hold neither terminator nor Ctrl-C, so each receipt searches only the new
// bytes. Start it at 0; the step resets it whenever it removes a header. A bookmark past the end
// of the buffer is treated as 0.
TheaderStep headerStep(std::string& buffer, std::size_t& scanned, bool persistentConnections,
                       ThttpRequest& request, ThttpPost& post, bool& persistent);

// Parses one header block (without its terminator). Returns false, changing nothing, when the
// request line is too short to hold a method token; otherwise the record is rebuilt from `h`,
// `full` included. `persistent` becomes whether the connection may stay open after the reply.
bool parseHeader(std::string_view h, bool persistentConnections, ThttpRequest& request, ThttpPost& post,
                 bool& persistent);

} // namespace kiv
