/*
 * Finds the process behind a listening TCP port by joining two views of /proc. The kernel's socket
 * tables turn the port into socket inodes, and the fd links of the running processes then show who
 * holds one of them. Reading the tables is separate from parsing them, so the parser works on any
 * text. The views are read one after the other, so a socket or process may vanish in between; the
 * answer is then -1 or an empty string.
 */
#include "platform/procInfo.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kiv {

namespace {

// The blank-separated fields of one line.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Succeeds only when the whole text is one number that fits T: "", "12a" and an overflowing value
// fail.
template <class T> bool parseNumber(std::string_view s, T& out, int base) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && end == s.data() + s.size();
}

// A file that cannot be opened gives an empty string, which the parser turns into no inodes.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pid of a process holding one of the socket inodes, -1 when none is found.
int processHoldingSocket(const std::vector<std::uint64_t>& inodes) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return -1;
    int found = -1;
    while (found < 0) {
        const dirent* entry = ::readdir(proc);
        if (!entry) break;
        int pid = 0;
        // Process folders have all-digit names; entries such as "self" and "net" fail here.
        if (!parseNumber(std::string_view(entry->d_name), pid, 10)) continue;
        const std::string fdFolder = std::string("/proc/") + entry->d_name + "/fd";
        DIR* fds = ::opendir(fdFolder.c_str());
        if (!fds) continue; // gone meanwhile, or not ours to look at
        while (const dirent* fd = ::readdir(fds)) {
            char target[64];
            // No terminator is written, so the length comes from n. A socket link needs at most 8
            // + 20 + 1 = 29 bytes.
            const ssize_t n = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target);
            std::string_view link(target, n > 0 ? std::size_t(n) : 0);
            std::uint64_t inode = 0;
            // For "socket:[4711]", 13 bytes long, substr(8, 4) leaves "4711". The two checks
            // guarantee at least 9 bytes, so the subtraction cannot wrap.
            if (!link.starts_with("socket:[") || !link.ends_with("]") ||
                !parseNumber(link.substr(8, link.size() - 9), inode, 10))
                continue;
            if (std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
                found = pid;
                // Leaves only the inner loop, so fds is still closed; the outer loop then ends
                // because found is set.
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

} // namespace

std::vector<std::uint64_t> listeningInodes(std::string_view procNetTcp, int port) {
    constexpr std::string_view listenState = "0A";
    std::vector<std::uint64_t> out;
    while (!procNetTcp.empty()) {
        const std::size_t eol = procNetTcp.find('\n');
        // With no newline left, eol is npos and substr takes the whole rest.
        const std::string_view line = procNetTcp.substr(0, eol);
        procNetTcp.remove_prefix(eol == std::string_view::npos ? procNetTcp.size() : eol + 1);
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
        const std::vector<std::string_view> f = fieldsOf(line);
        // The heading line drops out here too: its fourth field is "st".
        if (f.size() < 10 || f[3] != listenState) continue;
        const std::size_t colon = f[1].rfind(':');
        unsigned localPort = 0;
        std::uint64_t inode = 0;
        // The port is hexadecimal, the inode decimal: "0100007F:1F90" gives port 8080.
        if (colon == std::string_view::npos || !parseNumber(f[1].substr(colon + 1), localPort, 16) ||
            !parseNumber(f[9], inode, 10))
            continue;
        if (int(localPort) == port && inode != 0) out.push_back(inode);
    }
    return out;
}

int listeningPortOwner(int port) {
    if (port <= 0 || port > 65535) return -1;
    std::vector<std::uint64_t> inodes = listeningInodes(readAll("/proc/net/tcp"), port);
    const std::vector<std::uint64_t> six = listeningInodes(readAll("/proc/net/tcp6"), port);
    inodes.insert(inodes.end(), six.begin(), six.end());
    // Without inodes the costly walk over every process is skipped.
    return inodes.empty() ? -1 : processHoldingSocket(inodes);
}

std::string processExecutable(int pid) {
    if (pid <= 0) return {};
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, std::size_t(n)) : std::string();
}

} // namespace kiv
