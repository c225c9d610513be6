#pragma once

// Files served lately stay open, so that a file asked for again and again (a small picture of a
// page, the same download for many clients) costs no open, fstat and close each time.
//
// When a kept descriptor may stand in for a fresh open: the path, looked at now (a stat taken
// for this request, or one taken here), must show the very inode the descriptor was opened on,
// unchanged. The device and inode number say it is the same file: while the descriptor is open
// the inode cannot be freed, so no other file can come to carry that number meanwhile, and a
// file replaced or deleted at the path shows another inode or none. The size, modification and
// change times, mode, owner and group say nothing about it changed since: a write moves the
// times and usually the size, a chmod, chown or rename the change time and the mode or owner.
// On any difference the descriptor is closed and the path opened again, as if nothing had been
// kept. The bytes themselves are never kept: they are read through the descriptor, which on the
// same inode reads what a new one would.
//
// Only files on local file systems are kept. Over the network (NFS and the like) opening a file
// is what makes the client check with the server, and an old descriptor could read what another
// machine has since replaced; on removable media a kept descriptor would keep the medium busy.
//
// A descriptor is kept for a few seconds after its last use at most (closeIdle, run once a
// second by the server), and only for a bounded number of files, so a deleted file's space is
// given back soon and a folder of many files holds few descriptors. A stream that is sending a
// file keeps its descriptor open until it is done, whatever this list drops meanwhile.
//
// Main thread only, like the rest of the server.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>

#include <sys/types.h>

struct stat;

namespace kiv {

// What a look at the disk told about an entry: enough to tell whether a descriptor opened on it
// earlier still stands for what the path names.
struct TfileFacts {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    int64_t size = 0;
    timespec modified{};
    timespec changed{};

    static TfileFacts of(const struct stat& st);
    bool isRegular() const;
    bool operator==(const TfileFacts& other) const;
};

// A descriptor opened read-only on a regular file, closed when the last holder lets go.
class TopenFile {
public:
    TopenFile(int fd, const TfileFacts& facts) : fd(fd), facts(facts) {}
    ~TopenFile();
    TopenFile(const TopenFile&) = delete;
    TopenFile& operator=(const TopenFile&) = delete;

    const int fd;
    const TfileFacts facts; // as fstat told when it was opened
};

class TopenFiles {
public:
    // Files kept at most; the one used longest ago goes first.
    static constexpr size_t capacity = 64;
    // Sweeps of closeIdle a file may go unused before it is closed.
    static constexpr int idleSweeps = 3;

    // The file at `path` opened for reading, or null when it cannot be opened or is no regular
    // file. `seen`, when given, is what a stat of the path told a moment ago, with nothing run
    // in between that could have changed the file (it spares the look at the disk); without it
    // a kept descriptor is checked with a stat of its own.
    std::shared_ptr<const TopenFile> open(const std::string& path, const TfileFacts* seen = nullptr);
    // Closes the files that went unused since the last few calls.
    void closeIdle();
    // Closes every kept file (those still being sent stay open until they are done).
    void clear() { files.clear(); }
    size_t size() const { return files.size(); }

private:
    struct Tkept {
        std::shared_ptr<const TopenFile> file;
        uint64_t lastUse = 0;
        int idle = 0;
    };
    std::shared_ptr<const TopenFile> openAnew(const std::string& path);
    static bool keepable(int fd);
    void keep(const std::string& path, std::shared_ptr<const TopenFile> file);

    std::unordered_map<std::string, Tkept> files;
    uint64_t uses = 0;
};

// The one list the server's file bodies are opened through.
TopenFiles& openFiles();

} // namespace kiv
