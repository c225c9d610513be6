// Folder listings of a real folder with 10000 files: collecting the entries (one directory read
// and one status call per entry), sorting them, and building the whole page through the macro
// engine, with a one-line item template and with the default template. The folder is made once
// in a temporary place; after the first pass its entries come from the kernel's caches, so the
// figures are the listing's own cost plus the system calls it makes.
//
// Release build, median of 3-5 runs on the shared build machine (ms per page of 10000 entries):
//                                        before   after
//   collect                                  40      25-27
//   collectAndSort                           44      28-29
//   smallTemplatePage                        92      57-63
//   defaultTemplatePage (as shipped)     ~85000     175
//   defaultTemplatePage, no descript.ion    222     175
// Before, every item without a comment reread the folder's comment files and searched the whole
// folder for a descript.ion in another letter case, and every entry was looked up on disk a
// second time; the folder page also read the folder again for checksum lists. What is left of
// a page is mostly the macro engine expanding each row.

#include "handling/connData.h"
#include "handling/fileListing.h"
#include "handling/folderPage.h"
#include "options/settings.h"
#include "scripting/symbols.h"
#include "scripting/templates.h"
#include "scripting/tpl.h"
#include "vfs/tree.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int entryCount = 10000;
constexpr int smallCount = 100;

// The two folders are shared in the same VFS: one of 10000 files and one of 100.
struct TsampleTree {
    TsampleTree() {
        char tmpl[] = "/tmp/kiv-bench-listing-XXXXXX";
        path = mkdtemp(tmpl);
        fill(path + "/big", entryCount);
        fill(path + "/small", smallCount);
        kiv::initTemplates();
        kiv::vfs().reset();
        folder = &kiv::rootNode()->addChild(kiv::createFile(path + "/big"))->file();
        smallFolder = &kiv::rootNode()->addChild(kiv::createFile(path + "/small"))->file();
    }
    ~TsampleTree() {
        kiv::vfs().reset();
        std::filesystem::remove_all(path);
    }
    static void fill(const std::string& folder, int count) {
        std::filesystem::create_directory(folder);
        for (int i = 0; i < count; ++i)
            std::ofstream(folder + "/file" + std::to_string(i) + ".txt") << std::string(i % 5000, 'x');
    }
    std::string path;
    kiv::Tfile* folder = nullptr;
    kiv::Tfile* smallFolder = nullptr;
    kiv::TconnData conn; // an anonymous request without query
};

TsampleTree& sample() {
    static TsampleTree t;
    return t;
}

void collect(benchmark::State& state) {
    TsampleTree& t = sample();
    for (auto _ : state) {
        kiv::TfileListing listing;
        listing.fromFolder(t.folder, &t.conn);
        benchmark::DoNotOptimize(listing.entries.data());
    }
    state.SetItemsProcessed(state.iterations() * entryCount);
}
BENCHMARK(collect)->Unit(benchmark::kMillisecond);

void collectAndSort(benchmark::State& state) {
    TsampleTree& t = sample();
    for (auto _ : state) {
        kiv::TfileListing listing;
        listing.fromFolder(t.folder, &t.conn);
        listing.sort(&t.conn, "n");
        benchmark::DoNotOptimize(listing.entries.data());
    }
    state.SetItemsProcessed(state.iterations() * entryCount);
}
BENCHMARK(collectAndSort)->Unit(benchmark::kMillisecond);

void pageWith(benchmark::State& state, kiv::Ttpl& tpl, bool small = false) {
    TsampleTree& t = sample();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string page = kiv::getFolderPage(small ? t.smallFolder : t.folder, &t.conn, tpl);
        bytes += page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.SetItemsProcessed(state.iterations() * (small ? smallCount : entryCount));
    state.SetBytesProcessed(std::int64_t(bytes));
}

void smallTemplatePage(benchmark::State& state) {
    kiv::Ttpl tpl("[]\n%files%\n[files]\n<ul>%list%</ul>\n[file]\n<li><a href=\"%item-url%\">%item-name%</a> "
                  "%item-size%</li>\n[sort by]\nn\n");
    pageWith(state, tpl);
}
BENCHMARK(smallTemplatePage)->Unit(benchmark::kMillisecond);

// With the settings as shipped: comment files and descript.ion are looked for.
void defaultTemplatePage(benchmark::State& state) {
    pageWith(state, *kiv::mainTemplate());
}
BENCHMARK(defaultTemplatePage)->Unit(benchmark::kMillisecond);

// A folder of 100 files, where what every page costs whatever its size weighs as much as the rows.
void defaultTemplatePage100(benchmark::State& state) {
    pageWith(state, *kiv::mainTemplate(), true);
}
BENCHMARK(defaultTemplatePage100)->Unit(benchmark::kMicrosecond);

void defaultTemplatePageWithoutDescriptIon(benchmark::State& state) {
    sample();
    const bool was = kiv::settings().supportDescriptIon;
    kiv::settings().supportDescriptIon = false;
    pageWith(state, *kiv::mainTemplate());
    kiv::settings().supportDescriptIon = was;
}
BENCHMARK(defaultTemplatePageWithoutDescriptIon)->Unit(benchmark::kMillisecond);

} // namespace
