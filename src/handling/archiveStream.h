#pragma once
// Archives built on the fly: a download of many files as one tar stream, with no temporary file.
//
// How it works. Adding a file records its path, its name inside the archive, its size and its
// modification time; nothing else is kept. The layout then follows from the recorded sizes
// alone: for each file its header blocks, its data and zero padding up to the next 512-byte
// boundary, and after the last file two blocks of zeros, the end mark tar readers look for (with
// only one, GNU tar warns of "a lone zero block" on every archive). So the total size is known
// before the first byte is sent (the reply carries a Content-Length and ranges can be resumed),
// and every file's offset is plain arithmetic.
//
// Reading produces the bytes of the current part: a header is built into a small buffer, data
// is read straight from the file into the caller's buffer, padding is zero-filled in place. Only
// one source file is open at a time. The archive keeps the size it announced whatever happens on
// disk afterwards: a file that grew is cut at its recorded size, one that shrank, vanished or
// cannot be opened any more is completed with zero bytes.
//
// Seeking finds the file that holds the target by a binary search over the recorded offsets,
// without reading anything before it. Seeking into a file's data opens that file, and fails when
// it cannot be opened: a resumed download is refused rather than continued with zeros. Seeks
// within the file already being read (the server steps back when a socket took less than it was
// offered) reposition without reopening it.
//
// Headers are the old GNU form: "ustar  " magic, octal numbers padded with spaces, names of 100
// bytes or more in a "././@LongLink" entry before the regular header. Numbers that do not fit
// their octal field (files of 8 GiB and more, times before 1970) are written in the base-256
// form that tar readers accept, so such files still come out whole.
//
// Single-threaded, like the server that reads it. The connection owns the stream it sends.

#include "httpserver/bodyStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

class Tfile;

struct TarchiveItem {
    std::string src;        // path of the file on disk
    std::string dst;        // name inside the archive; "\" is written as "/"
    int64_t firstByte = -1; // archive offset of the item's first header block
    int64_t mtime = 0;      // last write, Unix seconds (UTC), taken when added
    int64_t size = 0;       // bytes, taken when added
    Tfile* data = nullptr;  // the VFS node the file was listed from, for download counting; not owned
};

// The file list and the bookkeeping every archive format shares. A format says how many bytes
// an item takes and what closes the archive; the derived class produces the bytes.
class TarchiveStream : public TbodyStream {
public:
    // Records `src` when it can be opened for reading and is a regular file; false (nothing
    // added) otherwise. An empty `dst` stands for the file-name part of `src`.
    bool addFile(const std::string& src, const std::string& dst = {}, Tfile* data = nullptr);
    size_t count() const { return items.size(); }
    const TarchiveItem& item(size_t i) const { return items[i]; }

    int64_t size() const override { return itemsEnd + trailerSize(); }
    int64_t position() const override { return pos; }

    // Removes every item and goes back to the start.
    virtual void reset();
    // Archives are read-only: always throws std::logic_error.
    [[noreturn]] void write(const char* src, size_t n);

protected:
    // Bytes an item takes: its headers, its data and any padding.
    virtual int64_t itemSpan(const TarchiveItem& it) const = 0;
    // Bytes after the last item.
    virtual int64_t trailerSize() const = 0;

    std::vector<TarchiveItem> items;
    int64_t itemsEnd = 0; // where the trailer begins
    int64_t pos = 0;
    size_t cur = 0; // index of the item being read; count() in the trailer
};

class TtarStream : public TarchiveStream {
public:
    enum TseekOrigin { soBeginning, soCurrent, soEnd };

    TtarStream() = default;
    ~TtarStream() override;
    TtarStream(const TtarStream&) = delete;
    TtarStream& operator=(const TtarStream&) = delete;

    // 512 for names shorter than 100 bytes, else the long-name header, the name and the
    // regular header: 512 * (length div 512 + 3).
    static int64_t headerSize(const std::string& dst);

    // Never reads past size(); 0 at the end. Never fails: missing file bytes come out as zeros.
    int64_t read(char* dst, size_t n) override;
    // Seeks from the beginning; false when the target is out of range or falls in the data of a
    // file that cannot be opened.
    bool seek(int64_t target) override;
    // Seeking by origin. From the end with offset 0 is a size query: the position becomes size()
    // and the one before is remembered, so the seek back that follows costs nothing. Throws
    // std::out_of_range for a target outside 0..size(), and std::runtime_error
    // "TtarStream.seek: cannot open " + path for a target in the data of a file that cannot be
    // opened. Returns the new position.
    int64_t seek(int64_t offset, TseekOrigin origin);
    void reset() override;

protected:
    int64_t itemSpan(const TarchiveItem& it) const override;
    int64_t trailerSize() const override { return 1024; }

private:
    enum Twhere { wHeader, wData, wPadding };
    static constexpr size_t none = static_cast<size_t>(-1);

    int64_t seekTo(int64_t target);
    void locate(int64_t target);
    size_t itemAt(int64_t target) const;
    const std::string& headerOf(size_t index);
    void openSource(size_t index);
    void closeSource();
    void readData(int64_t offset, char* dst, size_t n); // of item `cur`

    std::string pending; // the header blocks of item `pendingItem`
    size_t pendingItem = none;
    int srcStream = -1;    // the open source file of item `srcItem`; -1 when it could not be opened
    size_t srcItem = none; // the item whose file was opened last (none after a failed seek)
    Twhere where = wHeader;
    int64_t savedPos = -1; // position before a size query; -1 = none
};

} // namespace kiv
