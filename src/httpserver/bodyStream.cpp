#include "httpserver/bodyStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

TfileStream::~TfileStream() {
    ::close(fd);
}

// Only regular files are bodies. O_NONBLOCK keeps a FIFO in a shared folder from blocking the
// server's one thread in open(); it changes nothing for regular files.
std::unique_ptr<TfileStream> TfileStream::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    using namespace std::chrono;
    const auto modified = system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
    return std::unique_ptr<TfileStream>(new TfileStream(fd, static_cast<int64_t>(st.st_size), modified));
}

bool TfileStream::seek(int64_t p) {
    if (p < 0 || p > fileSize) return false;
    pos = p;
    return true;
}

// pread keeps the position ourselves, so a read costs one system call and never an lseek.
int64_t TfileStream::read(char* dst, size_t n) {
    int64_t left = fileSize - pos;
    if (left <= 0 || n == 0) return 0;
    n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(n)));
    ssize_t got;
    do
        got = ::pread(fd, dst, n, pos);
    while (got < 0 && errno == EINTR);
    if (got > 0) pos += got;
    return got;
}

std::unique_ptr<TmemoryStream> TmemoryStream::over(const std::string& borrowed) {
    return std::unique_ptr<TmemoryStream>(new TmemoryStream(Tborrow{}, borrowed));
}

bool TmemoryStream::seek(int64_t p) {
    if (p < 0 || p > size()) return false;
    pos = p;
    return true;
}

int64_t TmemoryStream::read(char* dst, size_t n) {
    std::string_view v = peek(n);
    if (v.empty()) return 0;
    std::memcpy(dst, v.data(), v.size());
    pos += static_cast<int64_t>(v.size());
    return static_cast<int64_t>(v.size());
}

std::string_view TmemoryStream::peek(size_t n) const {
    size_t from = static_cast<size_t>(pos);
    if (from >= text->size()) return {};
    return std::string_view(*text).substr(from, n);
}

} // namespace kiv
