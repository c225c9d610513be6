#include "handling/archiveStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

constexpr int64_t blockSize = 512;
constexpr size_t longNameFrom = 100;

// Source files are opened without blocking: a path that became a pipe must not stall the server.
int openForReading(const std::string& path) {
    if (path.find('\0') != std::string::npos) return -1;
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

std::string fileNamePart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int64_t paddingAfter(int64_t bytes) {
    return (blockSize - bytes % blockSize) % blockSize;
}

// `value` as octal digits right-aligned in `digits` characters, spaces before; false when it
// does not fit (or is negative).
bool putOctal(char* field, size_t digits, int64_t value) {
    if (value < 0) return false;
    for (size_t i = digits; i-- > 0;) {
        field[i] = static_cast<char>('0' + (value & 7));
        value >>= 3;
        if (value == 0) {
            std::memset(field, ' ', i);
            return true;
        }
    }
    return false;
}

// A 12-byte number field: eleven octal characters and a space, or, when the value does not fit
// there, big-endian two's complement with the top bit set as the marker (negative values carry
// it already through their sign bytes).
void putNumber(char* field, int64_t value) {
    constexpr size_t width = 12;
    if (putOctal(field, width - 1, value)) {
        field[width - 1] = ' ';
        return;
    }
    for (size_t i = width; i-- > 0;) {
        field[i] = static_cast<char>(value & 0xff);
        value >>= 8;
    }
    field[0] = static_cast<char>(field[0] | 0x80);
}

// Names are stored with "/" between folders whatever separator they were given with.
void putName(char* to, std::string_view name) {
    std::replace_copy(name.begin(), name.end(), to, '\\', '/');
}

// The fields both header kinds have; the block must be zeroed.
void putCommon(char* h, std::string_view name, int64_t size, int64_t mtime, char type) {
    putName(h, name.substr(0, longNameFrom - 1));
    putNumber(h + 124, size);
    putNumber(h + 136, mtime);
    h[156] = type;
}

// Sum of the block with the checksum field counted as spaces: six octal digits, NUL, space.
void putChecksum(char* h) {
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (int64_t i = 0; i < blockSize; ++i)
        sum += static_cast<unsigned char>(h[i]);
    putOctal(h + 148, 6, sum);
    h[154] = '\0';
}

void putRegularHeader(char* h, std::string_view name, int64_t size, int64_t mtime) {
    putCommon(h, name, size, mtime, '0');
    // The literals' own terminating NUL is the last byte of each 8-byte field.
    std::memcpy(h + 100, "100666 ", 8);
    std::memcpy(h + 108, "     0 ", 8);
    std::memcpy(h + 116, "     0 ", 8);
    std::memcpy(h + 257, "ustar  ", 8);
    std::memcpy(h + 265, "user", 4);
    std::memcpy(h + 297, "group", 5);
    putChecksum(h);
}

// Every header block of `it` into `out`: the regular header alone, or for a long name the
// long-name header, the name with its NUL padded to whole blocks, then the regular header.
void buildHeaders(std::string& out, const TarchiveItem& it) {
    const std::string& name = it.dst;
    out.assign(static_cast<size_t>(TtarStream::headerSize(name)), '\0');
    char* h = out.data();
    if (name.size() >= longNameFrom) {
        putCommon(h, "././@LongLink", static_cast<int64_t>(name.size()) + 1, 0, 'L');
        putChecksum(h);
        putName(h + blockSize, name);
        h = out.data() + out.size() - blockSize;
    }
    putRegularHeader(h, name, it.size, it.mtime);
}

} // namespace

// ---- TarchiveStream ----

bool TarchiveStream::addFile(const std::string& src, const std::string& dst, Tfile* data) {
    int fd = openForReading(src);
    if (fd < 0) return false;
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) return false;
    TarchiveItem it{src,
                    dst.empty() ? fileNamePart(src) : dst,
                    itemsEnd,
                    static_cast<int64_t>(st.st_mtim.tv_sec),
                    static_cast<int64_t>(st.st_size),
                    data};
    itemsEnd += itemSpan(it);
    items.push_back(std::move(it));
    return true;
}

void TarchiveStream::reset() {
    items.clear();
    itemsEnd = 0;
    pos = 0;
    cur = 0;
}

void TarchiveStream::write(const char*, size_t) {
    throw std::logic_error("write unsupproted");
}

// ---- TtarStream ----

TtarStream::~TtarStream() {
    closeSource();
}

int64_t TtarStream::headerSize(const std::string& dst) {
    if (dst.size() < longNameFrom) return blockSize;
    return blockSize * (static_cast<int64_t>(dst.size()) / blockSize + 3);
}

int64_t TtarStream::itemSpan(const TarchiveItem& it) const {
    return headerSize(it.dst) + it.size + paddingAfter(it.size);
}

void TtarStream::reset() {
    TarchiveStream::reset();
    pending.clear();
    pendingItem = none;
    closeSource();
    srcItem = none;
    where = wHeader;
    savedPos = -1;
}

// `cur` and `where` describe `pos`, except after a size query, when they still describe
// `savedPos` (and `pos` is the end, so nothing is read until a seek).
int64_t TtarStream::read(char* dst, size_t n) {
    int64_t left = size() - pos;
    if (left <= 0 || n == 0) return 0;
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(n)));
    size_t done = 0;
    while (done < want) {
        const size_t room = want - done;
        size_t take = room;
        if (cur >= items.size()) {
            std::memset(dst + done, 0, take); // the closing block
        } else {
            const TarchiveItem& it = items[cur];
            const int64_t dataStart = it.firstByte + headerSize(it.dst);
            switch (where) {
            case wHeader: {
                const std::string& h = headerOf(cur);
                size_t offset = static_cast<size_t>(pos - it.firstByte);
                take = std::min(room, h.size() - offset);
                std::memcpy(dst + done, h.data() + offset, take);
                if (offset + take == h.size()) where = wData;
                break;
            }
            case wData: {
                int64_t offset = pos - dataStart;
                take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(room), it.size - offset));
                readData(offset, dst + done, take);
                if (offset + static_cast<int64_t>(take) == it.size) where = wPadding;
                break;
            }
            case wPadding: {
                int64_t end = it.firstByte + itemSpan(it);
                take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(room), end - pos));
                std::memset(dst + done, 0, take);
                if (pos + static_cast<int64_t>(take) == end) {
                    where = wHeader;
                    ++cur;
                }
                break;
            }
            }
        }
        pos += static_cast<int64_t>(take);
        done += take;
    }
    return static_cast<int64_t>(done);
}

// Reads as much as the file gives, straight into `dst`; whatever it does not give (it shrank,
// vanished, cannot be read) is zeros, so the item keeps its recorded size. Growth past the
// recorded size is never read: the callers ask for at most the item's remaining bytes.
void TtarStream::readData(int64_t offset, char* dst, size_t n) {
    if (srcItem != cur) openSource(cur);
    size_t got = 0;
    while (srcStream >= 0 && got < n) {
        ssize_t r = ::pread(srcStream, dst + got, n - got, offset + static_cast<int64_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    std::memset(dst + got, 0, n - got);
}

const std::string& TtarStream::headerOf(size_t index) {
    if (pendingItem != index) {
        buildHeaders(pending, items[index]);
        pendingItem = index;
    }
    return pending;
}

// A failed open is remembered as -1 for the item, so the reads that follow give zeros without
// trying the disk again for every chunk.
void TtarStream::openSource(size_t index) {
    closeSource();
    srcStream = openForReading(items[index].src);
    srcItem = index;
}

void TtarStream::closeSource() {
    if (srcStream >= 0) ::close(srcStream);
    srcStream = -1;
}

bool TtarStream::seek(int64_t target) {
    try {
        seekTo(target);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int64_t TtarStream::seek(int64_t offset, TseekOrigin origin) {
    switch (origin) {
    case soCurrent:
        if (offset == 0 && savedPos < 0) return pos;
        return seekTo(pos + offset);
    case soEnd:
        if (offset != 0) return seekTo(size() + offset);
        if (savedPos < 0) savedPos = pos;
        pos = size();
        return pos;
    case soBeginning:
        break;
    }
    return seekTo(offset);
}

// A failed seek changes nothing, except that a file that could not be opened is tried again on
// the next read or seek.
int64_t TtarStream::seekTo(int64_t target) {
    if (target < 0 || target > size()) throw std::out_of_range("TtarStream.seek: position out of range");
    if (savedPos >= 0) {
        bool back = target == savedPos;
        savedPos = -1;
        if (back) {
            pos = target; // the state was left at this position by the size query
            return pos;
        }
    }
    locate(target);
    return pos;
}

void TtarStream::locate(int64_t target) {
    size_t index = itemAt(target);
    cur = index;
    pos = target;
    where = wHeader;
    if (index == items.size()) return;
    const TarchiveItem& it = items[index];
    const int64_t dataStart = it.firstByte + headerSize(it.dst);
    if (target < dataStart) return;
    if (target >= dataStart + it.size) {
        where = wPadding;
        return;
    }
    where = wData;
    // The file being read stays as it is: stepping back inside it must not depend on the path.
    if (srcItem == index) return;
    openSource(index);
    if (srcStream < 0) {
        srcItem = none;
        throw std::runtime_error("TtarStream.seek: cannot open " + it.src);
    }
}

// The item whose span holds `target`; count() in the closing block.
size_t TtarStream::itemAt(int64_t target) const {
    if (target >= itemsEnd) return items.size();
    auto after = std::upper_bound(items.begin(), items.end(), target,
                                  [](int64_t t, const TarchiveItem& it) { return t < it.firstByte; });
    return static_cast<size_t>(after - items.begin()) - 1;
}

} // namespace kiv
