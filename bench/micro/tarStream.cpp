// Archive downloads: reading a large archive the way the server sends it, archives of many small
// files (header building), adding entries, and resuming at a position (seeking by arithmetic).
// The files live in a temporary folder made once; after the first pass they come from the page
// cache, so the figures are the stream's own cost.

#include "handling/archiveStream.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct TsampleFolder {
    TsampleFolder() {
        char tmpl[] = "/tmp/kiv-bench-tar-XXXXXX";
        path = mkdtemp(tmpl);
        std::string big(16 << 20, 'b');
        for (int i = 0; i < 8; ++i)
            write("large" + std::to_string(i), big);
        for (int i = 0; i < 2000; ++i)
            write("small" + std::to_string(i), std::string(1000 + i % 3000, 's'));
    }
    ~TsampleFolder() { std::filesystem::remove_all(path); }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(path + "/" + name, std::ios::binary) << bytes;
    }
    std::string path;
};

const TsampleFolder& folder() {
    static TsampleFolder f;
    return f;
}

// Reads everything in chunks of `chunk`, as the server's sends do.
void readAll(kiv::TtarStream& tar, std::string& buf, benchmark::State& state) {
    tar.seek(0);
    int64_t got, total = 0;
    while ((got = tar.read(buf.data(), buf.size())) > 0)
        total += got;
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(state.bytes_processed() + total);
}

void largeFiles(benchmark::State& state) {
    kiv::TtarStream tar;
    for (int i = 0; i < 8; ++i)
        tar.addFile(folder().path + "/large" + std::to_string(i));
    std::string buf(static_cast<size_t>(state.range(0)), '\0');
    for (auto _ : state)
        readAll(tar, buf, state);
}
BENCHMARK(largeFiles)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void smallFiles(benchmark::State& state) {
    kiv::TtarStream tar;
    for (int i = 0; i < 2000; ++i)
        tar.addFile(folder().path + "/small" + std::to_string(i), "folder\\sub\\small" + std::to_string(i));
    std::string buf(64 << 10, '\0');
    for (auto _ : state)
        readAll(tar, buf, state);
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(smallFiles)->Unit(benchmark::kMillisecond);

void addFiles(benchmark::State& state) {
    const std::string name = folder().path + "/small0";
    for (auto _ : state) {
        kiv::TtarStream tar;
        for (int i = 0; i < 1000; ++i)
            tar.addFile(name, "folder\\entry");
        benchmark::DoNotOptimize(tar.size());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(addFiles);

// A resume into an archive of 100000 entries, and the first read there.
void resume(benchmark::State& state) {
    kiv::TtarStream tar;
    const std::string name = folder().path + "/small1";
    for (int i = 0; i < 100000; ++i)
        tar.addFile(name, "entry" + std::to_string(i));
    std::mt19937_64 random(1);
    std::uniform_int_distribution<int64_t> target(0, tar.size() - 1);
    std::string buf(4096, '\0');
    for (auto _ : state) {
        tar.seek(target(random));
        benchmark::DoNotOptimize(tar.read(buf.data(), buf.size()));
    }
}
BENCHMARK(resume);

} // namespace
