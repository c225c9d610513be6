// An upload streams through the post body step in the pieces the socket delivers: a 1 GiB file
// part must cost time linear in its size and no memory beyond a piece or two. The peak resident
// size of the process is reported with each run (it must not grow with the upload).

#include "httpserver/post.h"

#include <benchmark/benchmark.h>
#include <string>
#include <sys/resource.h>

namespace {

using namespace kiv;

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One multipart body holding one file of `size` bytes, fed in pieces of `piece` bytes.
void uploadFile(benchmark::State& state) {
    const std::int64_t size = state.range(0);
    const std::size_t piece = std::size_t(state.range(1));
    const std::string boundary = "--XyZ";
    const std::string head = boundary +
                             "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.bin\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n" + boundary + "--\r\n";
    const std::string filler(piece, 'x');
    std::int64_t fileBytes = 0;
    for (auto _ : state) {
        ThttpPost post;
        post.mode = pmMultipart;
        post.boundary = boundary;
        post.length = std::int64_t(head.size()) + size + std::int64_t(tail.size());
        std::string buffer;
        auto feed = [&](std::string_view bytes) {
            buffer += bytes;
            post.received += std::int64_t(bytes.size());
            postBodyStep(buffer, post, [&](TsrvEvent e) {
                if (e == evUploadFileData) fileBytes += std::int64_t(post.data.size());
            });
        };
        feed(head);
        for (std::int64_t left = size; left > 0; left -= std::int64_t(piece))
            feed(std::string_view(filler).substr(0, std::size_t(std::min<std::int64_t>(left, piece))));
        feed(tail);
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_KiB"] = double(peakKilobytes());
    benchmark::DoNotOptimize(fileBytes);
}
BENCHMARK(uploadFile)
    ->Args({64 << 20, 1 << 20})
    ->Args({std::int64_t(1) << 30, 1 << 20})
    ->Args({64 << 20, 65536})
    ->Unit(benchmark::kMillisecond);

} // namespace
