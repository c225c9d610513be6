#include "platform/trash.h"

#include "platform/asciiText.h"
#include "platform/percentDecode.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Creates `path` and its missing parents with mode 0700 (trash folders are private).
bool makeFolders(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (path.size() > 1 && !makeFolders(parentOf(path))) return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The volume of a path that may not exist yet: that of its nearest existing parent.
dev_t deviceOf(std::string path) {
    struct stat st;
    while (::stat(path.c_str(), &st) != 0) {
        if (path == "/") return dev_t(-1);
        path = parentOf(path);
    }
    return st.st_dev;
}

// A trash folder is usable when files/ and info/ exist in it or can be made.
bool prepareTrash(const std::string& trash) {
    return makeFolders(trash + "/files") && makeFolders(trash + "/info");
}

// The mount point of the volume holding `path`: the last parent on the same device.
std::string topFolderOf(const std::string& path, dev_t device) {
    std::string top = path;
    while (top != "/") {
        const std::string up = parentOf(top);
        struct stat st;
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

// A volume's trash: the shared $top/.Trash/$uid when the administrator prepared .Trash (a real
// folder with the sticky bit), else $top/.Trash-$uid, which must be ours and no link.
std::string volumeTrash(const std::string& top) {
    const std::string base = top == "/" ? "" : top;
    const std::string uid = std::to_string(::getuid());
    struct stat st;
    const std::string shared = base + "/.Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        if (prepareTrash(mine)) return mine;
    }
    const std::string own = base + "/.Trash-" + uid;
    if (::lstat(own.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())) return {};
    return prepareTrash(own) ? own : std::string();
}

// Name candidates: "name", then "stem.2.ext", "stem.3.ext", ... A leading dot starts no
// extension.
std::string candidateName(const std::string& name, int n) {
    if (n == 1) return name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

bool writeInfo(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Reserves a name by creating its info file exclusively, then moves the item in. The info path
// is relative to the volume's top folder for a volume trash, absolute for the home trash.
bool trashInto(const std::string& trash, const std::string& path, const std::string& infoPath) {
    const std::string name = nameOf(path);
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = candidateName(name, n);
        const std::string info = trash + "/info/" + candidate + ".trashinfo";
        const std::string stored = trash + "/files/" + candidate;
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        struct stat st;
        const bool taken = ::lstat(stored.c_str(), &st) == 0;
        const bool written = !taken && writeInfo(fd, trashInfoText(infoPath, std::time(nullptr)));
        const bool closed = ::close(fd) == 0;
        if (!taken && written && closed && ::rename(path.c_str(), stored.c_str()) == 0) return true;
        ::unlink(info.c_str());
        if (!taken) return false;
    }
    return false;
}

} // namespace

std::string homeTrashFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/Trash";
    return homeFolder() + "/.local/share/Trash";
}

bool moveToTrash(const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath[0] != '/' || absolutePath == "/") return false;
    struct stat item;
    if (::lstat(absolutePath.c_str(), &item) != 0) return false;
    const std::string home = homeTrashFolder();
    // The trash itself, or a folder holding it, cannot go into the trash.
    if ((home + "/").rfind(absolutePath + "/", 0) == 0) return false;
    // An item on the home trash's volume goes there or nowhere.
    if (deviceOf(home) == item.st_dev)
        return prepareTrash(home) && trashInto(home, absolutePath, absolutePath);
    const std::string top = topFolderOf(absolutePath, item.st_dev);
    if (top == absolutePath) return false; // a mount point itself stays where it is
    const std::string trash = volumeTrash(top);
    if (trash.empty()) return false;
    const std::string relative = absolutePath.substr(top == "/" ? 1 : top.size() + 1);
    return trashInto(trash, absolutePath, relative);
}

std::string trashInfoText(const std::string& path, std::time_t deletedAt) {
    std::tm local{};
    ::localtime_r(&deletedAt, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + trashPathEncode(path) + "\nDeletionDate=" + date + "\n";
}

std::string trashPathEncode(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            appendHexByte(out, c);
        }
    }
    return out;
}

std::string trashPathDecode(const std::string& encoded) {
    return percentDecoded(encoded);
}

} // namespace kiv
