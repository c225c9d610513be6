#pragma once

#include "httpserver/post.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// What the application saw in the post when an event was raised.
struct TpostSeen {
    TsrvEvent event;
    std::string varname, filename, data;
    std::int64_t partStart, partSize;
};

// One connection's worth of body-step state, fed as the receive path feeds it: each read joins
// the buffer and the received count, then the step runs, until the body has ended; later reads
// join the buffer less what is still the body's.
struct TpostFeed {
    TpostFeed(TpostMode mode, std::int64_t length, std::string boundary = {}) {
        post.mode = mode;
        post.length = length;
        post.boundary = std::move(boundary);
    }

    TbodyStep read(std::string_view bytes) {
        buffer += bytes;
        if (step != bsReading) {
            skipBodyRest(buffer, bytes.size(), post);
            return step;
        }
        post.received += static_cast<std::int64_t>(bytes.size());
        step = postBodyStep(buffer, post, [this](TsrvEvent e) {
            seen.push_back({e, post.varname, post.filename, post.data, post.partStart, post.partSize});
        });
        return step;
    }

    // The events as text, one line each; with `merged`, consecutive file chunks make one line, so
    // that bodies read in different pieces compare equal.
    std::vector<std::string> lines(bool merged = true) const {
        std::vector<std::string> out;
        for (const TpostSeen& s : seen) {
            switch (s.event) {
            case evUploadFileBegin:
                out.push_back("begin " + s.varname + " [" + s.filename + "]");
                break;
            case evUploadFileData:
                if (merged && !out.empty() && out.back().starts_with("data "))
                    out.back() += s.data;
                else
                    out.push_back("data " + s.data);
                break;
            case evUploadFileEnd:
                out.push_back("end " + std::to_string(s.partSize));
                break;
            case evFormVariable:
                out.push_back("field " + s.varname + "=" + s.data);
                break;
            case evFormVariables:
                out.push_back("form " + s.data);
                break;
            case evPostEnd:
                out.push_back("post end");
                break;
            default:
                out.push_back("unexpected event");
                break;
            }
        }
        return out;
    }

    ThttpPost post;
    std::string buffer;
    std::vector<TpostSeen> seen;
    TbodyStep step = bsReading;
};

} // namespace kiv
