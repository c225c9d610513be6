#include "httpserver/post.h"

#include "httpserver/multipart.h"

#include <algorithm>

namespace kiv {

namespace {

// The body's bytes waiting at the front of the buffer. `received` also counts what the client
// sent after the body, which is the next request's and stays in the buffer.
std::size_t bodyBuffered(const std::string& buffer, const ThttpPost& post) {
    const std::int64_t beyond = std::max<std::int64_t>(0, -post.remaining());
    return buffer.size() - static_cast<std::size_t>(std::min<std::int64_t>(beyond, buffer.size()));
}

} // namespace

TbodyStep postBodyStep(std::string& buffer, ThttpPost& post, const TpostEvents& raise) {
    bool closed = false;
    switch (post.mode) {
    case pmUrlencoded:
        if (post.remaining() <= 0) {
            const std::size_t n = bodyBuffered(buffer, post);
            post.data.assign(buffer, 0, n);
            buffer.erase(0, n);
            raise(evFormVariables);
        }
        break;
    case pmMultipart:
        switch (multipartStep(buffer, bodyBuffered(buffer, post), post, raise)) {
        case msWaiting:
            break;
        case msClosed:
            closed = true;
            break;
        case msTooLarge:
            return bsTooLarge;
        }
        break;
    case pmNone:
        buffer.erase(0, bodyBuffered(buffer, post));
        break;
    }
    if (!closed && post.remaining() > 0) return bsReading;
    // What is left of the body (an epilogue after the closing boundary, the held-back tail of a
    // body that never closed) must not be read as the start of the next request.
    buffer.erase(0, bodyBuffered(buffer, post));
    raise(evPostEnd);
    return bsEnded;
}

void skipBodyRest(std::string& buffer, std::size_t fresh, ThttpPost& post) {
    if (post.remaining() <= 0) return;
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(post.remaining(), fresh));
    buffer.erase(buffer.size() - fresh, n);
    post.received += static_cast<std::int64_t>(n);
}

} // namespace kiv
