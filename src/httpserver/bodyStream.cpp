/*
 * Gives a reply its body bytes from an open file or from a string in memory. Each stream keeps its
 * own position, which seek sets within 0..size and read advances by the bytes delivered. Sending
 * through peek or the file descriptor moves nothing, so the caller must then seek past the sent
 * bytes itself.
 */
#include "httpserver/bodyStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kiv {

// Only regular files are bodies (TopenFiles::open refuses the rest).
std::unique_ptr<TfileStream> TfileStream::open(const std::string& path, const TfileFacts* seen) {
    std::shared_ptr<const TopenFile> file = openFiles().open(path, seen);
    if (!file) return nullptr;
    return std::unique_ptr<TfileStream>(new TfileStream(std::move(file)));
}

// The size is taken through the member, as `f` is already moved from; `file` must therefore stay
// declared before `fileSize`.
TfileStream::TfileStream(std::shared_ptr<const TopenFile> f) : file(std::move(f)), fileSize(file->facts.size) {
    using namespace std::chrono;
    const timespec& m = file->facts.modified;
    modifiedAt = system_clock::time_point(duration_cast<system_clock::duration>(seconds(m.tv_sec) + nanoseconds(m.tv_nsec)));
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
        got = ::pread(file->fd, dst, n, pos);
    while (got < 0 && errno == EINTR);
    // A file that shrank gives 0 here before fileSize is reached, and the position stays.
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
    // A borrowed string may have shrunk below the position, where substr would throw.
    if (from >= text->size()) return {};
    return std::string_view(*text).substr(from, n);
}

} // namespace kiv
