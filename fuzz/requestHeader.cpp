// fuzz-links: kiv_httpserver
//
// The request header step and parser on hostile bytes. The first input byte chooses where the
// rest is cut into two reads (and whether keep-alive is allowed); the rest is what a client sent.
// Besides not crashing:
// - the step's bookmark must change nothing: searching only the new bytes of each read finds what
//   searching the whole buffer again would;
// - the split must not matter where it cannot: fed whole or in two reads the step finds the same
//   requests, unless it stopped early (Ctrl-C, size limit) or the input holds both terminators.
//   A "\r\r" ends the header when no "\r\n\r\n" has arrived yet, so with both the split decides.

#include "httpserver/post.h"
#include "httpserver/request.h"
#include "httpserver/textFunctions.h"
#include "platform/asciiText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kiv;

struct Seen {
    TheaderStep step;
    std::string summary;

    bool operator==(const Seen&) const = default;
};

// What the parser promises of every request it fills.
void checkInvariants(const ThttpRequest& r) {
    const auto hasLineBreak = [](std::string_view v) { return v.find_first_of("\r\n") != v.npos; };
    if (hasLineBreak(r.url) || hasLineBreak(r.ver) || r.ver != upperCase(r.ver)) std::abort();
    for (const auto& h : r.headers)
        if (hasLineBreak(h.name) || hasLineBreak(h.value) ||
            trimBlanks(r.getHeader(h.name)) != r.getHeader(h.name))
            std::abort();
    if (r.method == ThttpMethod::UNK && !r.cookies.empty())
        std::abort(); // cookies come through getHeader, which hides everything of an unknown method
}

// Everything a parsed request tells the rest of the program, through its accessors too; not the
// post's received count, which depends on how much of the body came with the header.
std::string summarize(const ThttpRequest& r, const ThttpPost& post, bool persistent) {
    std::string s = r.full + '\0' + methodName(r.method) + '\0' + r.url + '\0' + r.ver + '\0' +
                    std::to_string(r.firstByte) + ',' + std::to_string(r.lastByte) + '\0' + r.user + '\0' +
                    r.pwd + '\0' + (persistent ? "keep" : "close") + '\0' + std::to_string(post.mode) + '\0' +
                    post.boundary + '\0' + std::to_string(post.length);
    for (const auto& h : r.headers)
        s += '\0' + h.name + ':' + h.value;
    for (const auto& c : r.cookies)
        s += '\0' + c.name + '=' + c.value + '=' + r.getCookie(c.name);
    for (const char* name : {"Host", "Cookie", "Range", "Authorization", "Connection", "Content-Type"})
        s += '\0' + r.getHeader(name);
    return s;
}

// Runs the header step as a connection in the header state would, over the given reads. After
// each header it carries on with what is left in the buffer, as with pipelined requests (the body
// step is not the subject here, so a POST body is read as the next header). The body another
// method announced is skipped as the connection skips it: what came with the header by the step,
// the rest from the reads that bring it.
std::vector<Seen> run(const std::vector<std::string_view>& reads, bool persistentConnections,
                      bool rescan = false) {
    std::vector<Seen> seen;
    std::string buffer;
    std::size_t scanned = 0;
    ThttpRequest request;
    ThttpPost post;
    bool persistent = false;
    bool skipping = false;
    for (const std::string_view bytes : reads) {
        buffer += bytes;
        if (skipping) skipBodyRest(buffer, bytes.size(), post);
        for (;;) {
            if (rescan) scanned = 0;
            const std::size_t before = buffer.size();
            const TheaderStep step =
                headerStep(buffer, scanned, persistentConnections, request, post, persistent);
            if (step == hsIncomplete) break;
            if (step == hsCtrlC || step == hsTooLarge) {
                seen.push_back({step, {}});
                return seen;
            }
            if (buffer.size() >= before) std::abort(); // a header was reported but nothing was consumed
            if (step == hsParsed) checkInvariants(request);
            skipping = step == hsParsed && request.method != ThttpMethod::POST;
            seen.push_back({step, step == hsParsed ? summarize(request, post, persistent) : std::string()});
        }
    }
    return seen;
}

bool stoppedEarly(const std::vector<Seen>& seen) {
    return !seen.empty() && (seen.back().step == hsCtrlC || seen.back().step == hsTooLarge);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool persistentConnections = data[0] & 1;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = input.size() * (data[0] >> 1) / 127;

    const std::vector<std::string_view> reads{input.substr(0, cut), input.substr(cut)};
    const auto split = run(reads, persistentConnections);
    if (split != run(reads, persistentConnections, true)) std::abort();
    const auto whole = run({input}, persistentConnections);
    const bool splitMayMatter = input.find("\r\r") != input.npos && input.find("\r\n\r\n") != input.npos;
    if (!splitMayMatter && !stoppedEarly(whole) && !stoppedEarly(split) && whole != split) std::abort();

    return 0;
}
