#pragma once

#include <cstdint>
#include <string>

namespace kiv {

enum TpostMode { pmNone, pmUrlencoded, pmMultipart };

// The post body of the current request. The header step fills the first block from the request
// header; the body step that consumes the body works on the rest.
struct ThttpPost {
    // Filled by the header step.
    TpostMode mode = pmNone;
    std::string boundary;      // "--" followed by the Content-Type's boundary parameter
    std::int64_t length = 0;   // declared body length (Content-Length)
    std::int64_t received = 0; // body bytes received so far, those buffered behind the header included

    // Body step state.
    std::string header; // header lines of the current multipart part

    std::int64_t remaining() const { return length - received; }

    // Called by the header step before it reads a new request's header: nothing of the previous
    // body may leak into the next one. Body-step fields that must not survive a request are
    // reset here too.
    void startRequest() { *this = ThttpPost(); }
};

} // namespace kiv
