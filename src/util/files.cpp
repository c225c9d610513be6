/*
 * Wraps POSIX calls and std::filesystem so that failures come back as plain results. Saving checks
 * the name, places it under the program folder and creates missing folders; then it either appends
 * in place or goes through replaceFile, which writes a temporary neighbour and renames it. Copying
 * and moving run from shellFileOperation through transfer to copyEntry, which picks a routine by
 * entry type and recurses for folders. deleteTree and moveEntry share removeEntry. What lasts
 * between calls is the program folder override and the random generator.
 */
#include "util/files.h"

#include "platform/trash.h"
#include "util/dates.h"
#include "util/masks.h"
#include "util/textOps.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <glob.h>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kiv {

namespace {

// Empty means no override; programFolder then asks the system for the executable's path.
std::string programFolderOverride;

// Closes a descriptor when the scope ends.
struct TfdGuard {
    int fd;
    ~TfdGuard() {
        if (fd >= 0) ::close(fd);
    }
};

// write may take fewer bytes than offered, so the loop drops what was taken and offers the rest.
// EINTR means a signal came first, and the call is repeated. After a false result part of the data
// may already be in the file.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // "/a" gives "/", where the plain cut would give an empty text; "a/b" gives "a", and a bare
    // "a" gives "", meaning the current directory.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool pathExists(const std::string& path) {
    struct stat st;
    // lstat looks at the entry itself, so a link whose target is missing still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// Random numbers for temporary names; the only state this file keeps.
unsigned randomBelow(unsigned bound) {
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<unsigned>(0, bound - 1)(generator);
}

// Opens a new temporary file beside `target` (see saveFile); its path goes to `tempPath`.
int openTempBeside(const std::string& target, mode_t mode, std::string& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = target + "~" + std::to_string(randomBelow(2147483647u)) + ".tmp";
        // A name grown too long for a valid path takes a short one in the same folder, so the
        // final rename never crosses a volume.
        if (!validFilePath(tempPath))
            tempPath = folderOf(target) + "/kiv~" + std::to_string(randomBelow(999)) + ".tmp";
        // O_EXCL makes open fail on a name in use, so an existing file is never overwritten. Only
        // that case draws another number, up to 100 times; other errors return at once.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The file a target name finally stands for: a symbolic link is written through, so the link
// keeps pointing at the saved file.
std::string resolvedTarget(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

// A rename changes the folder's own data, so the folder is flushed too; otherwise a power loss
// could undo the rename. The new file is already in place by then, so errors here are not passed
// on.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The order keeps the target whole: mode, data, fsync, close, and only then rename. Renaming
// before the flush could leave the name on data that never reached the disk. When a step fails,
// the temporary file is deleted and the old target stays as it was.
bool replaceFile(const std::string& name, std::string_view data) {
    const std::string target = resolvedTarget(name);
    struct stat old;
    const bool hadTarget = ::stat(target.c_str(), &old) == 0;
    if (hadTarget && !S_ISREG(old.st_mode)) return false;
    std::string temp;
    const int fd = openTempBeside(target, 0666, temp);
    if (fd < 0) return false;
    // The umask trims the 0666 given to open, so an existing target's mode is set outright; a new
    // file keeps the trimmed mode.
    bool ok = !hadTarget || ::fchmod(fd, old.st_mode & 07777) == 0;
    // Keeping the owner works only for a privileged process; others keep their own, so a
    // refusal is no failure.
    if (hadTarget && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    }
    ok = ok && writeAll(fd, data) && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write. Its own error counts too,
    // since some file systems report write errors only there.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(folderOf(target));
    return true;
}

bool appendToFile(const std::string& path, std::string_view data) {
    // O_APPEND moves to the end before each write, so data another process has added meanwhile is
    // not overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, data);
    return (::close(fd) == 0) && ok;
}

// A path holding "*" or "?" is a pattern, unless an entry of exactly that name exists (names
// may hold those characters here): then it stands only for that entry.
bool isPattern(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos && !pathExists(s);
}

// The entries a pattern matches, without "." and "..". Leading dots are matched like any other
// character, since hidden files are ordinary entries here.
std::vector<std::string> globMatches(const std::string& pattern) {
    std::vector<std::string> out;
    glob_t g{};
    if (::glob(pattern.c_str(), GLOB_PERIOD | GLOB_NOSORT, nullptr, &g) == 0) {
        for (std::size_t i = 0; i < g.gl_pathc; ++i) {
            const std::string name = fs::path(g.gl_pathv[i]).filename().string();
            // With GLOB_PERIOD a pattern such as ".*" also matches "." and ".."; deleting or
            // moving those would reach the folder itself and its parent.
            if (name != "." && name != "..") out.emplace_back(g.gl_pathv[i]);
        }
    }
    ::globfree(&g);
    return out;
}

// Removes a file, a link (never what it points to) or a whole folder; true when it is gone.
bool removeEntry(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
    std::error_code ec;
    fs::remove_all(path, ec);
    // The answer comes from looking again, so it tells whether the folder is really gone.
    return !pathExists(path);
}

std::chrono::system_clock::time_point modificationTime(const struct stat& st) {
    using namespace std::chrono;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

bool isWebAddress(std::string_view s) {
    // substr stops at the end of a short text, which then simply compares unequal.
    return sameIgnoringCase(s.substr(0, 7), "http://") || sameIgnoringCase(s.substr(0, 8), "https://");
}

// Declared ahead because copyFolder and copyEntry call each other.
bool copyEntry(const std::string& from, const std::string& to);

bool copyFileContent(const std::string& from, const std::string& to, const struct stat& st) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    TfdGuard inGuard{in};
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) return false;
    TfdGuard outGuard{out};
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (!writeAll(out, std::string_view(buffer, std::size_t(n)))) return false;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // The mode given to open is trimmed by the umask and ignored for an existing file, so it is
    // set again here. The times come last, because each write moves the modification time.
    return ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0;
}

bool copyFolder(const std::string& from, const std::string& to, const struct stat& st) {
    struct stat existing;
    if (::lstat(to.c_str(), &existing) == 0) {
        // An existing folder is merged into; any other entry of that name, even a link to a
        // folder, fails the copy.
        if (!S_ISDIR(existing.st_mode)) return false;
    } else if (::mkdir(to.c_str(), 0700) != 0) {
        return false;
    }
    // Below, copyEntry stands left of the && so that one failed entry does not keep the others
    // from being copied.
    bool ok = true;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec))
        ok = copyEntry(entry.path().string(), to + "/" + entry.path().filename().string()) && ok;
    // Mode and times wait until the contents are in: the source may be read-only, hence 0700 at
    // first, and adding entries changes the folder's modification time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return !ec && ok && ::chmod(to.c_str(), st.st_mode & 07777) == 0 &&
           ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

bool copyLink(const std::string& from, const std::string& to) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(from, ec);
    if (ec) return false;
    struct stat existing;
    // symlink refuses a name in use, so an old file or link is removed first. A folder there is
    // left alone and fails the copy.
    if (::lstat(to.c_str(), &existing) == 0 && (S_ISDIR(existing.st_mode) || ::unlink(to.c_str()) != 0))
        return false;
    return ::symlink(target.c_str(), to.c_str()) == 0;
}

bool copyEntry(const std::string& from, const std::string& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return copyLink(from, to);
    if (S_ISDIR(st.st_mode)) return copyFolder(from, to, st);
    if (S_ISREG(st.st_mode)) return copyFileContent(from, to, st);
    return false; // pipes, sockets and devices are not copied
}

bool moveEntry(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // Across volumes, or onto a folder that is not empty: copy, and delete the source only
    // when everything arrived.
    return copyEntry(from, to) && removeEntry(from);
}

// True when `inner` is `outer` or lies inside it (a folder cannot be copied into itself).
bool isWithin(const std::string& inner, const std::string& outer) {
    std::error_code ec;
    // weakly_canonical follows links in the part that exists and tidies the rest by its text, so
    // `inner` may still be missing.
    const fs::path a = fs::weakly_canonical(inner, ec), b = fs::weakly_canonical(outer, ec);
    // Whole path components are compared: "/a/b/c" lies in "/a/b", but "/a/bc" does not. Equal
    // paths count as within.
    auto [ai, bi] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return bi == b.end();
}

bool transfer(const std::string& from, const std::string& to, bool move) {
    // This must precede any change: a folder copied into itself would meet its own copy while
    // being read, and a file copied onto itself would be emptied before the first read.
    if (isWithin(to, from)) return false;
    const std::string folder = folderOf(to);
    if (!folder.empty() && !forceDirectory(folder)) return false;
    return move ? moveEntry(from, to) : copyEntry(from, to);
}

std::string fileNameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

std::string excludeSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string normalPath(const std::string& path) {
    return excludeSlash(fs::path(path).lexically_normal().string());
}

std::string programFolder() {
    if (!programFolderOverride.empty()) return programFolderOverride;
    std::error_code ec;
    // On Linux this link names the running executable; when it cannot be read, the current
    // directory serves.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

void setProgramFolder(const std::string& folder) {
    programFolderOverride = excludeSlash(folder);
}

std::string inProgramFolder(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return programFolder() + "/" + name;
}

bool saveFile(const std::string& name, std::string_view data, bool append) {
    if (!validFilePath(name)) return false;
    const std::string path = inProgramFolder(name);
    const std::string folder = folderOf(path);
    if (!folder.empty() && !forceDirectory(folder)) return false;
    return append ? appendToFile(path, data) : replaceFile(path, data);
}

bool appendFile(const std::string& name, std::string_view data) {
    return saveFile(name, data, true);
}

std::string loadFile(const std::string& name, std::int64_t from, std::int64_t size) {
    if (!validFilePath(name) || from < 0) return {};
    const int fd = ::open(inProgramFolder(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    TfdGuard guard{fd};
    struct stat st;
    // Only regular files: a pipe or a device would block or never end.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || from >= st.st_size) return {};
    // With 10 bytes and `from` 4, 6 are left: `size` 3 reads 3, while 20 or -1 reads 6.
    std::int64_t want = st.st_size - from;
    if (size >= 0 && size < want) want = size;
    std::string out(std::size_t(want), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        // pread takes its own offset, so a short read goes on at from + got.
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, off_t(from + std::int64_t(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break; // the file shrank meanwhile
        got += std::size_t(n);
    }
    out.resize(got);
    return out;
}

bool forceDirectory(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories returns false when the folder was already there, so the result comes from
    // this test instead.
    return fs::is_directory(path, ec);
}

std::string tempFileName() {
    const char* env = std::getenv("TMPDIR");
    std::string name = (env && *env ? std::string(env) : std::string("/tmp")) + "/kiv.XXXXXX";
    // mkstemp replaces the X's in place and creates the file, which reserves the name. Deleting
    // the file is left to the caller.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

std::string saveTempFile(std::string_view data) {
    const std::string name = tempFileName();
    if (name.empty()) return {};
    // saveFile puts a new file in place of the empty one but keeps its mode, which mkstemp limits
    // to the owner.
    if (saveFile(name, data)) return name;
    ::unlink(name.c_str());
    return {};
}

bool deleteTree(const std::string& path) {
    if (path.empty()) return false;
    if (!isPattern(path)) return removeEntry(path);
    // The matches are collected before the first deletion, and each is tried even after a failure.
    // A pattern without matches gives true.
    bool allGone = true;
    for (const std::string& match : globMatches(path))
        allGone = removeEntry(match) && allGone;
    return allGone;
}

std::int64_t diskFileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return st.st_size;
}

std::int64_t fileSizeOf(const std::string& what, const TfileSizeSources& sources) {
    // A web address ends here and is never tried as a disk path.
    if (isWebAddress(what)) return sources.remote ? sources.remote(what) : -1;
    // Disk paths use "/" here as well, so a text that is no VFS URL is tried as a disk path.
    if (what.find('/') != std::string::npos && sources.vfs) {
        const std::int64_t size = sources.vfs(what);
        if (size >= 0) return size;
    }
    return diskFileSize(what);
}

double fileModifiedLocal(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    return toLocalDateTime(modificationTime(st));
}

double fileModifiedUTC(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return toDateTime(modificationTime(st));
}

bool isNewerFile(const std::string& path, double& remembered) {
    const double t = fileModifiedLocal(path);
    // 0 stands for a missing file or a folder, so neither counts as newer and `remembered` stays.
    // An equal time gives false too: a second call on an unchanged file reports nothing.
    if (t == 0 || t <= remembered) return false;
    remembered = t;
    return true;
}

std::int64_t freeDiskSpace(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
    if (ec) return -1;
    struct stat st;
    // For "/a/b/c" with only "/a" present, two rounds fail and the volume of "/a" answers. The
    // root ends the climb, as it has no parent to try.
    while (::stat(p.c_str(), &st) != 0) {
        if (p == p.root_path() || !p.has_parent_path()) return -1;
        p = p.parent_path();
    }
    struct statvfs vfs;
    if (::statvfs(p.c_str(), &vfs) != 0) return -1;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
    // first so that the product is formed in 64 bits.
    return std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_frsize);
}

std::string uniqueName(const std::string& base, const std::function<bool(const std::string&)>& exists) {
    if (!exists(base)) return base;
    // `base` itself counts as the first, so numbering starts at 2. The loop ends only when
    // `exists` returns false.
    for (int n = 2;; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")";
        if (!exists(candidate)) return candidate;
    }
}

bool moveToRecycleBin(const std::vector<std::string>& paths, bool deleteIfFails) {
    bool allGone = true;
    for (const std::string& given : paths) {
        if (given.empty()) continue;
        std::error_code ec;
        // The trailing "/" has to go: with it, lstat would follow a link to the folder behind it
        // instead of seeing the link.
        const std::string path = excludeSlash(fs::absolute(given, ec).lexically_normal().string());
        if (ec) continue;
        if (!pathExists(path)) continue;
        if (moveToTrash(path)) continue;
        // `deleteIfFails` is tested first, so nothing is deleted without it; `allGone` comes last,
        // so an earlier failure does not stop this deletion.
        allGone = deleteIfFails && deleteTree(path) && allGone;
    }
    return allGone;
}

bool shellFileOperation(const std::string& from, const std::string& to, bool move) {
    if (from.empty() || to.empty()) return false;
    std::error_code ec;
    if (isPattern(from)) {
        const std::vector<std::string> matches = globMatches(from);
        // Unlike in deleteTree, a pattern without matches is a failure, and `to` is not created
        // for it.
        if (matches.empty() || !forceDirectory(to)) return false;
        bool ok = true;
        for (const std::string& match : matches)
            ok = transfer(match, to + "/" + fileNameOf(match), move) && ok;
        return ok;
    }
    if (!pathExists(from)) return false;
    const std::string source = fs::path(from).lexically_normal().string();
    std::string target = excludeSlash(fs::path(to).lexically_normal().string());
    // "/x/docs/" copied to an existing "/y" becomes "/y/docs". The slash is cut first, because the
    // file name of a path ending in "/" is empty.
    if (fs::is_directory(target, ec)) target += "/" + fileNameOf(excludeSlash(source));
    return transfer(source, target, move);
}

} // namespace kiv
