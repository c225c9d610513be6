// fuzz-links: kiv_httpserver
//
// The multipart body step on hostile bodies. The first input byte chooses where the body is cut
// into two reads, the second the size of the small reads of a third feeding; the rest is the
// body, whose first line is taken as its boundary (as in a well-formed body), followed here by a
// pipelined request. Besides not crashing:
// - how the body is cut into reads must not matter: whole, in two reads or in small pieces, the
//   same events come with the same data (file chunks joined) and the step ends the same way;
// - every file part hands over exactly the bytes between partStart and partStart + partSize of
//   the body, once and in order (a part that the body's end cuts off, a start of them);
// - an empty chunk comes only as a part's last; a file name holds no directory; the body ends
//   with exactly one evPostEnd, and nothing behind the body is consumed.

#include "httpserver/post.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kiv;

const std::string_view nextRequest = "GET / HTTP/1.1\r\n\r\n";

struct Tseen {
    TbodyStep step = bsReading;
    std::vector<std::string> events; // file chunks of one part joined
    std::string left;                // the buffer once the body ended

    bool operator==(const Tseen&) const = default;
};

void require(bool ok) {
    if (!ok) std::abort();
}

// Checks each event as the application would see it, and records it.
class Trecorder {
public:
    Trecorder(std::string_view body, const ThttpPost& post, Tseen& seen)
        : body(body), post(post), seen(seen) {}

    void operator()(TsrvEvent e) {
        require(!ended);
        switch (e) {
        case evUploadFileBegin:
            require(!inFile && post.data.empty() && !post.filename.empty());
            require(post.filename.find_first_of("/\\") == std::string::npos);
            require(post.partStart >= 0 && post.partStart <= static_cast<std::int64_t>(body.size()));
            inFile = true;
            partStart = post.partStart;
            fileData.clear();
            lastChunkEmpty = false;
            seen.events.push_back("begin " + post.varname + '\0' + post.filename + '\0' + post.header);
            break;
        case evUploadFileData:
            require(inFile && !lastChunkEmpty);
            lastChunkEmpty = post.data.empty();
            fileData += post.data;
            break;
        case evUploadFileEnd:
            require(inFile && post.partSize == static_cast<std::int64_t>(fileData.size()));
            require(body.substr(static_cast<std::size_t>(partStart), fileData.size()) == fileData);
            inFile = false;
            seen.events.push_back("data " + fileData);
            seen.events.push_back("end");
            break;
        case evFormVariable:
            require(!inFile && !post.varname.empty());
            seen.events.push_back("field " + post.varname + '\0' + post.data);
            break;
        case evPostEnd:
            // A part cut off by the end of the body has handed over a start of its bytes.
            if (inFile) {
                require(body.substr(static_cast<std::size_t>(partStart), fileData.size()) == fileData);
                seen.events.push_back("unended " + fileData);
            }
            ended = true;
            seen.events.push_back("post end");
            break;
        default:
            std::abort(); // no other event belongs to a multipart body
        }
    }

private:
    std::string_view body;
    const ThttpPost& post;
    Tseen& seen;
    bool inFile = false;
    bool lastChunkEmpty = false;
    bool ended = false;
    std::int64_t partStart = 0;
    std::string fileData;
};

// The boundary a client would have declared: the body's first line, when it looks like one.
std::string boundaryOf(std::string_view body) {
    const std::size_t end = body.find("\r\n");
    if (end == std::string_view::npos || end < 3 || end > 72 || !body.starts_with("--")) return "--x";
    return std::string(body.substr(0, end));
}

Tseen feed(std::string_view body, const std::vector<std::string_view>& reads) {
    Tseen seen;
    ThttpPost post;
    post.mode = pmMultipart;
    post.boundary = boundaryOf(body);
    post.length = static_cast<std::int64_t>(body.size());
    Trecorder recorder(body, post, seen);
    const TpostEvents raise = [&recorder](TsrvEvent e) { recorder(e); };
    std::string buffer;
    for (const std::string_view bytes : reads) {
        buffer += bytes;
        if (seen.step != bsReading) {
            skipBodyRest(buffer, bytes.size(), post); // an epilogue behind the closing boundary
            continue;
        }
        post.received += static_cast<std::int64_t>(bytes.size());
        seen.step = postBodyStep(buffer, post, raise);
        if (seen.step == bsTooLarge) return seen;
    }
    require(seen.step == bsEnded && !seen.events.empty() && seen.events.back() == "post end");
    require(buffer == nextRequest);
    seen.left = buffer;
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string input = body + std::string(nextRequest);
    const std::string_view all(input);
    const std::size_t cut = all.size() * data[0] / 255;
    const std::size_t piece = 1 + data[1] % 16;

    const Tseen whole = feed(body, {all});
    require(feed(body, {all.substr(0, cut), all.substr(cut)}) == whole);
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < all.size(); at += piece)
        pieces.push_back(all.substr(at, piece));
    require(feed(body, pieces) == whole);
    return 0;
}
