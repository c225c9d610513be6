#include "httpserver/openFiles.h"

#include <algorithm>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kiv {

namespace {

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The local file systems whose files may be kept open (see openFiles.h): what a desktop's own
// disks and memory folders use.
bool localFileSystem(long type) {
    switch (static_cast<unsigned long>(type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
    case 0x2FC12FC1: // zfs
    case 0xCA451A4E: // bcachefs
        return true;
    default:
        return false;
    }
}

} // namespace

TfileFacts TfileFacts::of(const struct stat& st) {
    TfileFacts f;
    f.device = st.st_dev;
    f.inode = st.st_ino;
    f.mode = st.st_mode;
    f.owner = st.st_uid;
    f.group = st.st_gid;
    f.size = static_cast<int64_t>(st.st_size);
    f.modified = st.st_mtim;
    f.changed = st.st_ctim;
    return f;
}

bool TfileFacts::isRegular() const {
    return S_ISREG(mode);
}

bool TfileFacts::operator==(const TfileFacts& o) const {
    return device == o.device && inode == o.inode && mode == o.mode && owner == o.owner && group == o.group &&
           size == o.size && sameTime(modified, o.modified) && sameTime(changed, o.changed);
}

TopenFile::~TopenFile() {
    ::close(fd);
}

std::shared_ptr<const TopenFile> TopenFiles::open(const std::string& path, const TfileFacts* seen) {
    auto it = files.find(path);
    if (it != files.end()) {
        TfileFacts now;
        if (!seen) {
            struct stat st;
            if (::stat(path.c_str(), &st) == 0) now = TfileFacts::of(st);
            seen = &now;
        }
        if (*seen == it->second.file->facts) {
            it->second.lastUse = ++uses;
            it->second.idle = 0;
            return it->second.file;
        }
        files.erase(it); // changed, replaced or gone: what the path names now is opened below
    }
    std::shared_ptr<const TopenFile> file = openAnew(path);
    if (file && keepable(file->fd)) keep(path, file);
    return file;
}

// O_NONBLOCK keeps a FIFO in a shared folder from blocking the server's one thread in open();
// it changes nothing for regular files.
std::shared_ptr<const TopenFile> TopenFiles::openAnew(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<const TopenFile>(fd, TfileFacts::of(st));
}

// Asked of every file opened anew, not remembered per device: device numbers of memory and
// network file systems are handed out again after an unmount.
bool TopenFiles::keepable(int fd) {
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && localFileSystem(static_cast<long>(fs.f_type));
}

void TopenFiles::keep(const std::string& path, std::shared_ptr<const TopenFile> file) {
    if (files.size() >= capacity) {
        auto oldest = std::min_element(files.begin(), files.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        files.erase(oldest);
    }
    files[path] = Tkept{std::move(file), ++uses, 0};
}

void TopenFiles::closeIdle() {
    for (auto it = files.begin(); it != files.end();)
        it = ++it->second.idle > idleSweeps ? files.erase(it) : std::next(it);
}

TopenFiles& openFiles() {
    static TopenFiles list;
    return list;
}

} // namespace kiv
