// File and address masks run for every listed entry and every request: listing filters, upload
// filters, MIME types by mask, bans, log filters and trusted proxies.

#include "util/masks.h"

#include "util/addressMasks.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& fileNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        const char* stems[] = {"IMG_2041", "holiday video", "report-final.v2", "setup", "README", "a"};
        const char* extensions[] = {".jpg", ".JPEG", ".mp4", ".pdf", ".exe", "", ".tar.gz", ".txt"};
        for (const char* s : stems)
            for (const char* e : extensions)
                v.push_back(std::string(s) + e);
        return v;
    }();
    return names;
}

// Every text of `texts` against one mask, as a listing or a request does.
template <bool (*match)(std::string_view, std::string_view)>
void matchAll(benchmark::State& state, const char* mask, const std::vector<std::string>& texts) {
    for (auto _ : state)
        for (const std::string& t : texts)
            benchmark::DoNotOptimize(match(mask, t));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}

void fileMask(benchmark::State& state, const char* mask) {
    matchAll<kiv::fileMaskMatch>(state, mask, fileNames());
}

BENCHMARK_CAPTURE(fileMask, oneExtension, "*.jpg");
BENCHMARK_CAPTURE(fileMask, pictureList, "*.jpg;*.jpeg;*.png;*.gif;*.bmp;*.webp");
BENCHMARK_CAPTURE(fileMask, invertedHidden, "\\*.exe;*.bat;*.scr;*.com");
BENCHMARK_CAPTURE(fileMask, severalStars, "*report*final*.v*");

const std::vector<std::string> addresses = {"192.168.1.20", "10.0.0.7",  "8.8.8.8",
                                            "172.20.3.4",   "127.0.0.1", "93.184.216.34"};

void addressMask(benchmark::State& state, const char* mask) {
    matchAll<kiv::addressMaskMatch>(state, mask, addresses);
}

BENCHMARK_CAPTURE(addressMask, wildcards, "192.168.*;10.*");
BENCHMARK_CAPTURE(addressMask, lan, "lan");
BENCHMARK_CAPTURE(addressMask, banList, "1.2.3.4;5.6.7.0/24;80.0.0.1-80.0.0.99;\\lan");
BENCHMARK_CAPTURE(addressMask, prefixes, "10.0.0.0/8;172.16.0.0/12;192.168.0.0/16");

} // namespace
