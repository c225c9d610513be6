#pragma once

// The post body of a request and the body step that consumes it while it arrives. An urlencoded
// body is handed to the application whole; a multipart/form-data body is cut into parts, field
// values handed over whole and file contents chunk by chunk (multipart.h), so an upload never has
// to fit in memory.

#include "httpserver/events.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

enum TpostMode { pmNone, pmUrlencoded, pmMultipart };

// The post body of the current request. The header step fills the first block from the request
// header; the body step works on the rest and reports through the post events, each of which
// finds here the data it promises (postBodyStep below, the part events in multipart.h).
struct ThttpPost {
    // Filled by the header step.
    TpostMode mode = pmNone;
    std::string boundary;      // "--" followed by the Content-Type's boundary parameter
    std::int64_t length = 0;   // declared body length (Content-Length)
    std::int64_t received = 0; // bytes received since the header, those buffered behind it included;
                               // a pipelined request sent right after the body counts too

    // Body step state.
    std::string header;         // header lines of the current multipart part
    std::string data;           // the payload handed over with the current event
    std::string varname;        // "name" parameter of the current part
    std::string filename;       // "filename" parameter of the current part, without directories
    std::int64_t partStart = 0; // body offset where the current part's data begins
    std::int64_t partSize = 0;  // size of the part that just ended
    // Body offset up to which a part header still coming was searched for its end, so that a
    // header arriving in many small reads is not searched again from its start each time.
    std::int64_t partHeaderSearched = 0;

    std::int64_t remaining() const { return length - received; }

    // Called by the header step before it reads a new request's header: nothing of the previous
    // body may leak into the next one.
    void startRequest() { *this = ThttpPost(); }
};

// A field value (a multipart part without file name) is held whole until its part ends; past
// this size the client is dropped, as for any input the connection would have to hold.
inline constexpr std::size_t maxFieldValue = 262144;

// Receives the post events. It must not throw: the connection's sink raises them through the
// server's variant that discards what the application's handler throws.
using TpostEvents = std::function<void(TsrvEvent event)>;

enum TbodyStep {
    bsReading,  // more of the body is to come
    bsEnded,    // the body is complete and evPostEnd was raised; the request is ready
    bsTooLarge, // a field value outgrew maxFieldValue: drop the connection
};

// The body step over a connection's receive buffer, run when the header of a POST was parsed
// and after each later receipt (the receipt adds its size to `post.received` first). Only the
// declared body is consumed: bytes behind it, a pipelined request, stay at the front of `buffer`
// once the body has ended.
// - urlencoded: when the whole body has arrived, it is cut into `data` and evFormVariables raised;
// - multipart: the multipart step (multipart.h) raises the part events as the bytes arrive;
// - none: the body is dropped as it arrives, so that it is never read as a request of its own.
// When the body is complete (by length, or by the closing boundary of a multipart body), what is
// left of it is dropped and evPostEnd is raised, with `data` unchanged.
TbodyStep postBodyStep(std::string& buffer, ThttpPost& post, const TpostEvents& raise);

// A multipart body may close before its declared length has arrived; the rest of it (an
// epilogue) then comes after the request was handed over. Called for each receipt once the body
// step has ended, with the receipt's `fresh` bytes at the end of `buffer`: drops those that are
// still the body's and counts them as received, so they are never read as the next request.
void skipBodyRest(std::string& buffer, std::size_t fresh, ThttpPost& post);

} // namespace kiv
