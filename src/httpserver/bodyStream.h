#pragma once

#include "httpserver/openFiles.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kiv {

// A reply body: a readable, seekable byte source of known size. The connection owns the stream
// of the reply it is sending and frees it when the reply completes. Applications derive their
// own streams (an archive built on the fly) from it.
class TbodyStream {
public:
    virtual ~TbodyStream() = default;

    // Total size in bytes; negative when it cannot be determined (the reply then fails to open).
    virtual int64_t size() const = 0;
    virtual int64_t position() const = 0;
    // Moves the read position; false when `pos` is outside 0..size().
    virtual bool seek(int64_t pos) = 0;
    // Reads up to `n` bytes at the position and advances it. Returns the count, 0 at the end,
    // negative on a read failure.
    virtual int64_t read(char* dst, size_t n) = 0;

    // The next bytes without copying, when the stream keeps its data in memory; empty otherwise.
    // Does not advance the position; the view is valid until the stream changes.
    virtual std::string_view peek(size_t /*n*/) const { return {}; }
    // A descriptor whose bytes at the stream's positions are the stream's bytes, so the server
    // may hand ranges of it to sendfile(2); -1 when there is none.
    virtual int fileDescriptor() const { return -1; }
};

// A file on disk, opened read-only. Others may keep reading and writing it meanwhile (nothing
// is locked); the size and the modification time are taken when the file is opened. The
// descriptor comes from the list of files kept open (openFiles.h) and may be shared with other
// streams of the same file; every stream reads at its own position.
class TfileStream : public TbodyStream {
public:
    TfileStream(const TfileStream&) = delete;
    TfileStream& operator=(const TfileStream&) = delete;

    // Null when the file cannot be opened or is a folder. `seen`: what a stat of the path told
    // a moment ago, as TopenFiles::open takes it.
    static std::unique_ptr<TfileStream> open(const std::string& path, const TfileFacts* seen = nullptr);

    int64_t size() const override { return fileSize; }
    int64_t position() const override { return pos; }
    bool seek(int64_t p) override;
    int64_t read(char* dst, size_t n) override;
    int fileDescriptor() const override { return file->fd; }
    std::chrono::system_clock::time_point modified() const { return modifiedAt; }

private:
    explicit TfileStream(std::shared_ptr<const TopenFile> file);

    std::shared_ptr<const TopenFile> file;
    int64_t fileSize;
    std::chrono::system_clock::time_point modifiedAt;
    int64_t pos = 0;
};

// Bytes in memory: either its own copy, or a string owned by someone else that must outlive the
// stream (the connection streams its reply's body text this way, without copying it). A borrowed
// string may change meanwhile; reads never go past its current end.
class TmemoryStream : public TbodyStream {
public:
    explicit TmemoryStream(std::string data) : own(std::move(data)), text(&own) {}
    static std::unique_ptr<TmemoryStream> over(const std::string& borrowed);

    int64_t size() const override { return static_cast<int64_t>(text->size()); }
    int64_t position() const override { return pos; }
    bool seek(int64_t p) override;
    int64_t read(char* dst, size_t n) override;
    std::string_view peek(size_t n) const override;

private:
    struct Tborrow {};
    TmemoryStream(Tborrow, const std::string& borrowed) : text(&borrowed) {}

    std::string own;
    const std::string* text;
    int64_t pos = 0;
};

} // namespace kiv
