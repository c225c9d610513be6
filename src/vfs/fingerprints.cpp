/*
 * Finds, computes and stores MD5 fingerprints of files on disk. fingerprintOf asks the file's own
 * ".md5" companion first and then, through a Thasher, the ".md5" lists in its folder; it does no
 * hashing itself. autoFingerprint and copyUrlsWithFingerprint turn to md5OfFile when that finds
 * nothing, and may save the result as a companion. An empty string means "no fingerprint", whether
 * none was found, a read failed or the owner cancelled.
 */
#include "vfs/fingerprints.h"

#include "options/settings.h"
#include "platform/asciiText.h"
#include "platform/eventLoop.h"
#include "util/files.h"
#include "util/ownerInterface.h"
#include "util/stringLists.h"
#include "vfs/file.h"

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>

namespace kiv {

namespace {

// Blocks of this size keep memory small and the progress window lively on large files.
constexpr std::size_t hashBlockSize = 32768;

std::string hexUpper(const unsigned char* digest, unsigned length) {
    std::string out;
    out.reserve(2 * length);
    for (unsigned i = 0; i < length; ++i)
        appendHexByte(out, digest[i]);
    return out;
}

// The first part of a key in `hashes`; the name in lower case follows it. "/Data" and "A.iso" make
// "/data/a.iso", the same key getHashFor makes of "/Data/A.iso".
std::string folderKey(const std::string& folder) {
    std::string key = lowerCase(folder);
    if (key.empty() || key.back() != '/') key += '/';
    return key;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

bool hasMd5Extension(std::string_view name) {
    return name.size() > 4 && sameIgnoringCase(name.substr(name.size() - 4), ".md5");
}

struct TdigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using TdigestContext = std::unique_ptr<EVP_MD_CTX, TdigestFree>;

TdigestContext newMd5Context() {
    TdigestContext context(EVP_MD_CTX_new());
    // A context whose setup failed is dropped, so callers need only test for null.
    if (context && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) context.reset();
    return context;
}

std::string finishDigest(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1) return {};
    return hexUpper(digest, length);
}

// Closes the descriptor on every way out of md5OfFile.
struct TfdGuard {
    int fd;
    ~TfdGuard() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

// Takes two kinds of line. "abc123 *Song.mp3" gives the hash of the file named after the star. A
// line without a star gives, up to its first blank, the hash of the file the list is named after,
// "a.iso" for "a.iso.md5"; only this kind depends on `ownLines`.
void Thasher::addList(const std::string& folder, std::string_view listName, std::string_view text,
                      bool ownLines) {
    const std::string prefix = folderKey(folder);
    const std::string_view ownTarget =
        listName.substr(0, listName.size() - std::min<std::size_t>(4, listName.size()));
    while (!text.empty()) {
        const auto lineEnd = text.find('\n');
        std::string_view line = text.substr(0, lineEnd);
        text = lineEnd == std::string_view::npos ? std::string_view{} : text.substr(lineEnd + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto star = line.find('*');
        const bool own = star == std::string_view::npos;
        std::string_view hash = trimBlanks(line.substr(0, star));
        if (own) hash = hash.substr(0, hash.find(' '));
        // An empty hash, as on a blank line, ends the reading of the whole list, not just of this
        // line.
        if (hash.empty()) return;
        if (own && !ownLines) continue;
        const std::string_view name = own ? ownTarget : line.substr(star + 1);
        // emplace keeps an entry that is already there, so the first hash read for a file wins.
        hashes.emplace(prefix + lowerCase(name), std::string(hash));
    }
}

void Thasher::loadFrom(const std::string& folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string list = it->path().string();
        const std::string name = it->path().filename().string();
        if (!hasMd5Extension(name) || it->is_directory(ec)) continue;
        const std::string target = list.substr(0, list.size() - 4);
        // A list older than its target may describe former content, so its lines without a star
        // are passed over; lines with a star are taken whatever the age.
        const bool fresh = fileModifiedUTC(list) >= fileModifiedUTC(target);
        addList(folder, name, loadFile(list), fresh);
    }
}

std::string Thasher::getHashFor(std::string_view path) const {
    const auto found = hashes.find(lowerCase(path));
    return found == hashes.end() ? std::string() : found->second;
}

std::string fingerprintFileOf(const std::string& path) {
    return path + ".md5";
}

std::string fingerprintFromOwnFile(const std::string& path) {
    const std::string own = fingerprintFileOf(path);
    const double ownTime = fileModifiedUTC(own);
    // A time of 0 is taken as no companion. One older than the file is ignored, since the content
    // may have changed after it was written; equal times pass.
    if (ownTime == 0 || ownTime < fileModifiedUTC(path)) return {};
    const std::string text = loadFile(own);
    return std::string(trimBlanks(std::string_view(text).substr(0, text.find(' '))));
}

std::string fingerprintOf(const std::string& path) {
    std::string hash = fingerprintFromOwnFile(path);
    if (!hash.empty()) return hash;
    // The folder's lists are read anew on each call that gets here and dropped with the hasher.
    Thasher hasher;
    hasher.loadFrom(folderOf(path));
    return hasher.getHashFor(path);
}

std::string md5OfBytes(std::string_view data) {
    const TdigestContext context = newMd5Context();
    if (!context || EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1) return {};
    return finishDigest(context.get());
}

std::string md5OfFile(const std::string& path) {
    const TfdGuard file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return {};
    const TdigestContext context = newMd5Context();
    if (!context) return {};
    const std::int64_t total = diskFileSize(path);
    std::int64_t done = 0;
    std::unique_ptr<char[]> block(new char[hashBlockSize]);
    for (;;) {
        const ssize_t got = ::read(file.fd, block.get(), hashBlockSize);
        // A failed read gives no result rather than the digest of the part read so far.
        if (got < 0) return {};
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), block.get(), std::size_t(got)) != 1) return {};
        done += got;
        TownerInterface& o = owner();
        // Handling events between blocks lets a cancel arrive while a long file is read. The empty
        // result then looks like a failure, so a caller that must tell them apart asks
        // progressCancelled().
        if (o.progressVisible()) {
            if (total > 0) o.progressSetPartial(double(done) / double(total));
            pumpMessages();
            if (o.progressCancelled()) return {};
        }
    }
    return finishDigest(context.get());
}

bool saveFingerprint(const std::string& path, const std::string& hash) {
    return saveFile(fingerprintFileOf(path), hash);
}

void autoFingerprint(Tfile& node) {
    const Tsettings& s = settings();
    if (!node.isFile() || !s.enableFingerprints || s.autoFingerprint <= 0) return;
    node.size = diskFileSize(node.resource);
    // The limit counts whole units of 1024 bytes: with 100, a file of 103423 bytes divides to 100
    // and passes, while one of 103424 gives 101 and is left alone.
    if (node.size < 0 || node.size / 1024 > s.autoFingerprint) return;
    if (!fingerprintOf(node.resource).empty()) return;
    const std::string hash = md5OfFile(node.resource);
    if (!hash.empty()) saveFingerprint(node.resource, hash);
}

std::vector<std::string> copyUrlsWithFingerprint(const std::vector<Tfile*>& nodes) {
    TownerInterface& o = owner();
    const bool saving = settings().saveFingerprints;
    std::vector<std::string> lines;
    for (Tfile* node : nodes) {
        o.progressShow("Hashing " + node->name, true);
        const bool onDisk = !node->isLink() && !node->resource.empty();
        std::string hash = onDisk ? fingerprintOf(node->resource) : std::string();
        // A folder may have a fingerprint in a list, but it is not hashed.
        if (hash.empty() && onDisk && node->isFile()) {
            hash = md5OfFile(node->resource);
            if (saving && !hash.empty()) saveFingerprint(node->resource, hash);
        }
        // Asked after the hashing, because a cancel there shows only as an empty hash. The whole
        // run is then given up, with no lines returned and the clipboard left as it was.
        if (o.progressCancelled()) {
            o.progressHide();
            return {};
        }
        lines.push_back(node->fullURL() + (hash.empty() ? "" : "#!md5!" + hash));
    }
    o.progressHide();
    o.setClipboardText(joinList(lines, "\r\n"));
    return lines;
}

} // namespace kiv
