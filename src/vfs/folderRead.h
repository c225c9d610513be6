#pragma once

// One read of a disk folder, kept open.
//
// A folder's page looks for the folder's default file and then lists the folder: both want its
// entries, and reading a folder is dear (the system sorts its index of a big folder anew for each
// read). The default-file search leaves its read with the request (TconnData::folderRead) and the
// listing takes it from there, so a page reads its folder once.

#include <cstdint>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kiv {

// A disk folder as the system knows it, whatever path names it.
struct TfolderId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const TfolderId&) const = default;
};

// The names and kinds of a folder's entries, in the system's order, with the folder still open,
// so that an entry is looked at without walking its path again. Kinds are readdir's: DT_REG,
// DT_DIR, DT_LNK, ..., DT_UNKNOWN where the file system does not tell. "." and ".." are left out.
class TfolderRead {
public:
    struct Tentry {
        std::string_view name; // ends before a NUL, so name.data() is a C string
        unsigned char type;
    };

    TfolderRead() = default;
    ~TfolderRead();
    TfolderRead(TfolderRead&& other) noexcept;
    TfolderRead& operator=(TfolderRead&& other) noexcept;
    TfolderRead(const TfolderRead&) = delete;
    TfolderRead& operator=(const TfolderRead&) = delete;

    // Reads the folder at `path` whole; false, and no entries, when it cannot be opened (an empty
    // path names none).
    bool read(const std::string& path);
    // Closes the folder and forgets what was read.
    void clear();

    bool isOpen() const { return dir != nullptr; }
    // The path given to read, as it was given.
    const std::string& path() const { return folder; }
    std::size_t size() const { return spots.size(); }
    Tentry operator[](std::size_t i) const {
        return {std::string_view(names).substr(spots[i].at, spots[i].size), spots[i].type};
    }

    // The facts of the entry called `name`, symbolic links followed (as every other access to
    // the entry does); false when it is gone or cannot be looked at.
    bool stat(const char* name, struct stat& st) const;
    // Which folder this is; false when it is not open.
    bool identify(TfolderId& id) const;

private:
    struct Tspot {
        std::size_t at;
        std::uint32_t size;
        unsigned char type;
    };
    DIR* dir = nullptr;
    std::string folder;
    std::string names; // each name followed by a NUL
    std::vector<Tspot> spots;
};

} // namespace kiv
