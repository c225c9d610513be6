/*
 * Reads a folder in one pass into a single string of NUL-ended names plus a table of offsets, and
 * keeps the directory stream open so that entries can be examined through its descriptor. Closing
 * happens in clear() alone, which the destructor, move assignment and each new read go through.
 * Moves hand the stream over and leave the source closed.
 */
#include "vfs/folderRead.h"

#include <utility>

namespace kiv {

TfolderRead::~TfolderRead() {
    clear();
}

TfolderRead::TfolderRead(TfolderRead&& other) noexcept
    : dir(std::exchange(other.dir, nullptr)), folder(std::move(other.folder)), names(std::move(other.names)),
      spots(std::move(other.spots)) {}

TfolderRead& TfolderRead::operator=(TfolderRead&& other) noexcept {
    if (this != &other) {
        clear();
        dir = std::exchange(other.dir, nullptr);
        folder = std::move(other.folder);
        names = std::move(other.names);
        spots = std::move(other.spots);
    }
    return *this;
}

bool TfolderRead::read(const std::string& path) {
    clear();
    folder = path;
    // An empty path names no folder (not the working one).
    dir = path.empty() ? nullptr : ::opendir(path.c_str());
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Offsets stay valid when the string grows and moves: "a.txt" then "b" gives offsets 0 and
        // 6, the NUL taking one byte.
        spots.push_back({names.size(), std::uint32_t(name.size()), entry->d_type});
        names += name;
        names += '\0';
    }
    return true;
}

void TfolderRead::clear() {
    if (dir) ::closedir(dir);
    dir = nullptr;
    folder.clear();
    names.clear();
    spots.clear();
}

bool TfolderRead::stat(const char* name, struct stat& st) const {
    return dir && ::fstatat(::dirfd(dir), name, &st, 0) == 0;
}

bool TfolderRead::identify(TfolderId& id) const {
    struct stat st;
    if (!dir || ::fstat(::dirfd(dir), &st) != 0) return false;
    id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    return true;
}

} // namespace kiv
