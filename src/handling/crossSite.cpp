#include "handling/crossSite.h"

#include "httpserver/request.h"
#include "platform/asciiText.h"
#include "util/encodings.h"

namespace kiv {

namespace {

// Whether the page at `url` is one of this server's: its host and port are the request's, or
// those a proxy in front of the server says the browser asked for (a page cannot set that
// header on a form it posts elsewhere).
bool fromHere(const ThttpRequest& request, std::string_view url) {
    const std::string where = hostOfURL(url);
    std::string_view forwarded = request.headerView("X-Forwarded-Host");
    forwarded = trimBlanks(forwarded.substr(0, forwarded.find(',')));
    return sameIgnoringCase(where, request.headerView("Host")) ||
           (!forwarded.empty() && sameIgnoringCase(where, forwarded));
}

} // namespace

bool fromAnotherSite(const ThttpRequest& request) {
    if (sameIgnoringCase(request.headerView("Sec-Fetch-Site"), "cross-site")) return true;
    if (const std::string_view origin = request.headerView("Origin"); !origin.empty())
        return sameIgnoringCase(origin, "null") || !fromHere(request, origin);
    const std::string_view referer = request.headerView("Referer");
    return !referer.empty() && !fromHere(request, referer);
}

} // namespace kiv
