/*
 * Fetches web addresses with libcurl while the program's events go on running. A fetch checks the
 * scheme, sets up handles and a body sink of its own, and steps the transfer in perform(), which
 * pumps messages between steps; since nothing but curl's global state is shared, a callback may
 * start another fetch meanwhile. The helpers httpGet() and httpSize() go through httpClient(), so
 * an installed client serves them too.
 */
#include "platform/httpClient.h"

#include "platform/asciiText.h"
#include "platform/eventLoop.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>

namespace kiv {
namespace {

struct TcurlGlobal {
    TcurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~TcurlGlobal() { curl_global_cleanup(); }
};

void ensureCurl() {
    // A local static runs curl's global set-up once, at the first fetch, and its clean-up at
    // program exit.
    static TcurlGlobal global;
}

struct TeasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct TmultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

struct TbodySink {
    std::string* body;
    std::size_t limit;
    bool overflow = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TbodySink*>(user);
    const size_t n = size * count;
    // Bytes are counted as they arrive, so a body of exactly the limit passes. The flag lets
    // fetch() tell this case from other write errors.
    if (sink->body->size() + n > sink->limit) {
        sink->overflow = true;
        return 0; // makes curl fail the transfer
    }
    sink->body->append(data, n);
    return n;
}

// "from-" or "from-last"; empty when the whole body is wanted.
std::string rangeText(std::int64_t from, std::int64_t size) {
    if (from <= 0 && size < 0) return {};
    std::string r = std::to_string(std::max<std::int64_t>(from, 0)) + "-";
    // The last byte is inclusive: from 100 with size 50 gives "100-149", and with size -1 just
    // "100-".
    if (size >= 0) r += std::to_string(std::max<std::int64_t>(from, 0) + size - 1);
    return r;
}

void configure(CURL* h, const ThttpFetch& rq, TbodySink& sink, const std::string& range) {
    curl_easy_setopt(h, CURLOPT_URL, rq.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, rq.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(rq.timeout.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(rq.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_NOBODY, rq.head ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    // curl keeps only this pointer, so the sink must live until the transfer is over.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (!range.empty()) curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
}

// Runs the transfer, letting the program's events run between steps of it.
CURLcode perform(CURLM* multi, CURL* h) {
    curl_multi_add_handle(multi, h);
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (!running) break;
        // Waits at most 5 ms, less when a socket becomes ready, so events are not held up for long
        // and the loop does not spin.
        curl_multi_poll(multi, nullptr, 0, 5, nullptr);
        pumpMessages();
    }
    // This value stands when the loop broke off before curl reported the transfer as done.
    CURLcode code = CURLE_RECV_ERROR;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) code = msg->data.result;
    curl_multi_remove_handle(multi, h);
    return code;
}

// A server that sent the whole body for a range request: keep only the part asked for.
void cutToRange(std::string& body, std::int64_t from, std::int64_t size) {
    // With a body of 10 bytes, from 4 and size 3, the first 4 bytes go and the remaining 6 are cut
    // to 3. A start at or past the end leaves nothing.
    const auto start = static_cast<std::size_t>(std::max<std::int64_t>(from, 0));
    if (start >= body.size()) {
        body.clear();
        return;
    }
    body.erase(0, start);
    if (size >= 0 && static_cast<std::size_t>(size) < body.size())
        body.resize(static_cast<std::size_t>(size));
}

ThttpClient*& installedClient() {
    // Returned by reference so that setHttpClient() can write it; null means the real client.
    static ThttpClient* client = nullptr;
    return client;
}

} // namespace

ThttpFetchResult TcurlHttpClient::fetch(const ThttpFetch& rq) {
    ThttpFetchResult result;
    if (!isWebAddress(rq.url)) {
        result.error = "not an http or https address";
        return result;
    }
    ensureCurl();
    std::unique_ptr<CURL, TeasyDeleter> h(curl_easy_init());
    std::unique_ptr<CURLM, TmultiDeleter> multi(curl_multi_init());
    if (!h || !multi) {
        result.error = "the HTTP client could not start";
        return result;
    }
    TbodySink sink{&result.body, rq.maxBody};
    const std::string range = rangeText(rq.from, rq.size);
    configure(h.get(), rq, sink, range);
    const CURLcode code = perform(multi.get(), h.get());
    if (code != CURLE_OK) {
        // Drops what arrived before the failure, so a partial body is not taken for a reply.
        result.body.clear();
        result.error = sink.overflow ? "the reply is too long" : curl_easy_strerror(code);
        return result;
    }
    // Error statuses such as 404 come here too, because curl is not told to fail on them; callers
    // must check the status.
    result.ok = true;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &result.status);
    curl_off_t length = -1;
    curl_easy_getinfo(h.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    result.contentLength = length;
    // Status 206 means the server honoured the range and sent just that part. Otherwise the body
    // starts at byte 0 and is cut here, after the whole of it has counted against maxBody.
    if (!range.empty() && result.status != 206) cutToRange(result.body, rq.from, rq.size);
    return result;
}

ThttpClient& httpClient() {
    static TcurlHttpClient real;
    ThttpClient* c = installedClient();
    return c ? *c : real;
}

void setHttpClient(ThttpClient* client) {
    installedClient() = client;
}

bool isWebAddress(std::string_view text) {
    return startsWithIgnoringCase(text, "http://") || startsWithIgnoringCase(text, "https://");
}

std::string httpGet(const std::string& url, std::int64_t from, std::int64_t size) {
    ThttpFetch rq;
    rq.url = url;
    rq.from = from;
    rq.size = size;
    ThttpFetchResult r = httpClient().fetch(rq);
    // An empty body from a successful reply looks the same to the caller as a failure.
    if (!r.ok || r.status < 200 || r.status > 299) return {};
    return std::move(r.body);
}

std::int64_t httpSize(const std::string& url) {
    ThttpFetch rq;
    rq.url = url;
    rq.head = true;
    const ThttpFetchResult r = httpClient().fetch(rq);
    if (!r.ok || r.status < 200 || r.status > 299) return -1;
    return r.contentLength;
}

} // namespace kiv
