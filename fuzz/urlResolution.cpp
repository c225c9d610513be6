// fuzz-links: kiv_vfs
//
// Resolution of request paths over a small tree: a virtual folder "a" holding the real folder
// "b" (a temporary folder's "disk"), a file "f" bound outside it, and a sibling folder whose name
// extends the real folder's ("disk2"), so a bare prefix test would let it through. Besides not
// crashing, a node found on disk must lie below the real folder's path, must hide hidden entries
// unless they are listed, and no path with a ".." component may resolve at all.
//
// First byte: bit 0 URL-decodes the path first, as a request's is; bit 1 lists hidden files;
// bits 2-3 pick the base: the root, "a", "b" or the temporary node of "b/sub".

#include "httpserver/textFunctions.h"
#include "options/settings.h"
#include "util/masks.h"
#include "util/ownerInterface.h"
#include "vfs/tree.h"
#include "vfs/urls.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <string_view>

namespace {

using namespace kiv;
namespace fs = std::filesystem;

struct Tworld {
    std::string realFolder; // the disk path of "b", ending in "/"
    Tfile* a = nullptr;
    Tfile* b = nullptr;
    TnodeHandle sub;
};

void put(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

Tworld makeWorld() {
    static TheadlessOwner quiet;
    quiet.setErrorStream([](const std::string&) {});
    setOwner(&quiet);

    char name[] = "/tmp/kiv-fuzz-urls-XXXXXX";
    const char* made = ::mkdtemp(name);
    if (!made) std::abort();
    static const std::string top = made;
    std::atexit([] { fs::remove_all(top); });
    for (const char* file : {"disk/c", "disk/sub/f.txt", "disk/.secret", "disk/.git/config", "disk/sub/.h/g",
                             "disk2/x", "outside.txt"})
        put(top + "/" + file);

    Tworld w;
    w.realFolder = top + "/disk/";
    TtreeNode* a = rootNode()->addChild(createVirtualFolder("a"));
    TtreeNode* b = a->addChild(createFile(top + "/disk"));
    b->file().setName("b");
    rootNode()->addChild(createFile(top + "/outside.txt"))->file().setName("f");
    w.a = &a->file();
    w.b = &b->file();
    w.sub = nodeFromURL("/a/b/sub");
    if (!w.sub || !w.sub.ownsNode()) std::abort();
    return w;
}

bool hasHiddenPart(std::string_view below) {
    for (std::size_t at = 0; at <= below.size();) {
        if (at < below.size() && below[at] == '.') return true;
        const std::size_t slash = below.find('/', at);
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Tworld world = makeWorld();
    if (size == 0) return 0;
    const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string path = data[0] & 1 ? urlDecode(raw, true) : std::string(raw);
    settings().listHiddenFiles = data[0] & 2;
    Tfile* const bases[] = {nullptr, world.a, world.b, world.sub.get()};
    Tfile* const base = bases[(data[0] >> 2) & 3];

    const TnodeHandle found = nodeFromURL(path, base);
    if (!found) return 0;
    if (isDangerousPath(path)) std::abort();
    if (!found.ownsNode()) return 0; // a node of the tree, which the owner put there
    const std::string& resource = found->resource;
    if (!resource.starts_with(world.realFolder) || !found->isTemp()) std::abort();
    const std::string_view below = std::string_view(resource).substr(world.realFolder.size());
    if (isDangerousPath(below)) std::abort();
    if (!settings().listHiddenFiles && hasHiddenPart(below)) std::abort();
    return 0;
}
