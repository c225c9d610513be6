#pragma once

// Outgoing HTTP: GET and HEAD requests to other servers, for macros that fetch an address and
// for the address services. Only "http://" and "https://" addresses are fetched, redirects
// included, so a text from a template can never make the program read a local file or speak
// another protocol.
//
// A request waits for its answer but keeps the program alive meanwhile: it runs pending events
// (pumpMessages) every few milliseconds, so the caller must be re-entrant across it, and other
// connections, timers and even other fetches go on while it waits. Every request ends by its
// time-out at the latest.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

struct ThttpFetch {
    std::string url;
    bool head = false;      // only the header: contentLength without the body
    std::int64_t from = 0;  // first byte wanted
    std::int64_t size = -1; // bytes wanted from `from`, -1 up to the end
    std::string userAgent = "KIV";
    std::chrono::milliseconds timeout{30000};        // the whole request
    std::chrono::milliseconds connectTimeout{10000}; // reaching the server
    std::size_t maxBody = 64u << 20;                 // a longer body fails the request
};

struct ThttpFetchResult {
    bool ok = false;                 // a reply arrived, whatever its status
    long status = 0;                 // the final reply's status code
    std::string body;                // the bytes wanted; a server that ignores the range is cut here
    std::int64_t contentLength = -1; // the reply's Content-Length, -1 when it sent none
    std::string error;               // why nothing arrived
};

// The service that makes the requests; tests install their own.
class ThttpClient {
public:
    virtual ~ThttpClient() = default;
    virtual ThttpFetchResult fetch(const ThttpFetch& request) = 0;
};

// The real client (libcurl), following up to 5 redirects.
class TcurlHttpClient : public ThttpClient {
public:
    ThttpFetchResult fetch(const ThttpFetch& request) override;
};

ThttpClient& httpClient();
// Installs `client` (not owned; it must outlive its use) or, with nullptr, the real one again.
void setHttpClient(ThttpClient* client);

// Whether the text is an address the client fetches: "http://" or "https://", any letter case.
bool isWebAddress(std::string_view text);

// The body of a successful (2xx) GET, "" on any failure.
std::string httpGet(const std::string& url, std::int64_t from = 0, std::int64_t size = -1);
// The size a server announces for the address (HEAD), -1 when unknown.
std::int64_t httpSize(const std::string& url);

} // namespace kiv
