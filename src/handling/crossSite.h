#pragma once
// Requests a browser sends for a page of another site. A form on any site can post to this
// server, and the browser adds the credentials it holds for it: the actions that change the
// shared folders (deleting, uploading) are refused for such requests. Clients that send none
// of the headers browsers add (curl, wget, scripts) are taken as sent from here.

namespace kiv {

struct ThttpRequest;

// True when "Sec-Fetch-Site" says "cross-site", or when the "Origin" (else the "Referer") names
// another host and port than the request's "Host" (or the "X-Forwarded-Host" of a proxy in
// front); an Origin of "null" (a page that hides where it is) counts as another site.
bool fromAnotherSite(const ThttpRequest& request);

} // namespace kiv
