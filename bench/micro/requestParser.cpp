// The header step on the requests a server sees most: a browser's GET, a download manager's
// ranged GET with credentials and cookies, pipelined requests, and a header that arrives in
// small pieces (which must cost linear time thanks to the step's bookmark).

#include "httpserver/request.h"

#include <benchmark/benchmark.h>
#include <string>

namespace kiv {
namespace {

const std::string browserGet = "GET /music/Some%20Album/01%20-%20First%20Song.mp3 HTTP/1.1\r\n"
                               "Host: 127.0.0.1:8080\r\n"
                               "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 "
                               "Firefox/120.0\r\n"
                               "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                               "Accept-Language: en-US,en;q=0.5\r\n"
                               "Accept-Encoding: gzip, deflate, br\r\n"
                               "Connection: keep-alive\r\n"
                               "Referer: http://127.0.0.1:8080/music/Some%20Album/\r\n"
                               "Upgrade-Insecure-Requests: 1\r\n"
                               "\r\n";

const std::string rangedGet = "GET /big/image.iso HTTP/1.1\r\n"
                              "Host: 127.0.0.1:8080\r\n"
                              "Range: bytes=536346624-537395199\r\n"
                              "Authorization: Basic dXNlcjpzZWNyZXQ6d2l0aDpjb2xvbnM=\r\n"
                              "Cookie: sid=0123456789abcdef; theme=dark; path=%2Fbig%2F; lang=en\r\n"
                              "User-Agent: downloader/2.0\r\n"
                              "\r\n";

struct Tparser {
    std::string buffer;
    std::size_t scanned = 0;
    ThttpRequest request;
    ThttpPost post;
    bool persistent = false;

    TheaderStep step() { return headerStep(buffer, scanned, true, request, post, persistent); }
};

void checkParsed(benchmark::State& state, TheaderStep result) {
    if (result != hsParsed) state.SkipWithError("the request was not parsed");
}

void wholeRequest(benchmark::State& state, const std::string& text) {
    Tparser p;
    for (auto _ : state) {
        p.buffer.assign(text);
        p.scanned = 0;
        checkParsed(state, p.step());
        benchmark::DoNotOptimize(p.request.url.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations());
}

void BM_browserGet(benchmark::State& state) {
    wholeRequest(state, browserGet);
}
BENCHMARK(BM_browserGet);

void BM_rangedGetWithCredentials(benchmark::State& state) {
    wholeRequest(state, rangedGet);
}
BENCHMARK(BM_rangedGetWithCredentials);

// Sixteen keep-alive requests arrive in one read; each step takes the first off the buffer.
void BM_pipelined16(benchmark::State& state) {
    std::string batch;
    for (int i = 0; i < 16; ++i)
        batch += browserGet;
    Tparser p;
    for (auto _ : state) {
        p.buffer.assign(batch);
        p.scanned = 0;
        while (!p.buffer.empty())
            checkParsed(state, p.step());
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_pipelined16);

// The header arrives a few bytes at a time and the step runs after each arrival; the argument is
// the piece size. A step that rescans the whole buffer on every arrival grows quadratically.
void BM_fragmented(benchmark::State& state) {
    const auto piece = static_cast<std::size_t>(state.range(0));
    std::string text = rangedGet;
    // A long cookie line makes a header of about 12 KiB, still under the wait limit.
    text.insert(text.size() - 2, "Cookie2: " + std::string(12000, 'c') + "\r\n");
    Tparser p;
    for (auto _ : state) {
        p.buffer.clear();
        p.scanned = 0;
        TheaderStep result = hsIncomplete;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            p.buffer.append(text, at, piece);
            result = p.step();
        }
        checkParsed(state, result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_fragmented)->Arg(1)->Arg(64)->Arg(1460);

} // namespace
} // namespace kiv
