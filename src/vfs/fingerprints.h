#pragma once

// MD5 fingerprints of shared files, so download managers can verify what they fetched.
//
// A file's fingerprint comes from its own fingerprint file (the path plus ".md5", holding the
// hash and perhaps more after a blank), which counts only while it is not older than the file,
// or else from the checksum lists (any "*.md5" file) of the file's folder. Hashes read from disk
// are passed on as they are written there; hashes computed here are upper-case hex.
//
// Everything runs on the main thread. md5OfFile lets pending events run between blocks, so the
// caller must be re-entrant across it like across pumpMessages().

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

class Tfile;

// The hashes the checksum lists of one folder give. Keys are the folder, "/" and the file name,
// all lower case (ASCII), so lookups ignore letter case as names do everywhere.
class Thasher {
public:
    // Reads every "*.md5" file of `folder` (hidden ones included); unreadable files add nothing.
    // A list that is the fingerprint file of a newer file is stale: its own lines are skipped.
    void loadFrom(const std::string& folder);
    // Reads the lines of one checksum list named `listName` found in `folder`: each line is cut
    // at its first "*" into the hash (trimmed) and the file name. A line without "*" is the hash
    // of the file the list is named after (the list's name without its extension), up to its
    // first blank as in a fingerprint file; such lines are skipped when `ownLines` is false. An
    // empty hash ends the list. The first hash given for a path stays.
    void addList(const std::string& folder, std::string_view listName, std::string_view text,
                 bool ownLines = true);
    // The hash for `path` (letter case ignored), "" when no list gave one.
    std::string getHashFor(std::string_view path) const;
    bool empty() const { return hashes.empty(); }

private:
    std::unordered_map<std::string, std::string> hashes;
};

// The fingerprint file of a path.
std::string fingerprintFileOf(const std::string& path);

// The hash of `path`'s own fingerprint file: its text up to the first blank, trimmed; "" when
// the file is missing or older than `path`.
std::string fingerprintFromOwnFile(const std::string& path);

// The fingerprint of a file: its own fingerprint file, else its folder's checksum lists; ""
// when neither has one.
std::string fingerprintOf(const std::string& path);

// The MD5 digest of the file's content as 32 upper-case hex digits. "" when the file cannot be
// read or when the owner cancels the progress window, which follows the fraction read while it
// is shown.
std::string md5OfFile(const std::string& path);

// The MD5 digest of bytes as 32 upper-case hex digits.
std::string md5OfBytes(std::string_view data);

// Writes `hash` as the whole content of the fingerprint file of `path`; false on failure.
bool saveFingerprint(const std::string& path, const std::string& hash);

// What adding a file to the tree does for fingerprints: when fingerprints are enabled and
// automatic ones are configured, the node's size is measured, and a file of at most the
// configured number of KB that has no fingerprint yet gets one computed and saved beside it.
// Folders and links are left alone.
void autoFingerprint(Tfile& node);

// "Copy URL with fingerprint": for each node in order, under the progress window "Hashing " and
// its name, the node's full URL (no credentials, the default host) followed by "#!md5!" and its
// fingerprint when one is found or, for files, computed (and saved beside the file when the
// option save-fingerprints is on). The lines, joined by CR LF, go to the clipboard; they are
// returned so the window can show the first. Cancelling copies nothing and returns none.
std::vector<std::string> copyUrlsWithFingerprint(const std::vector<Tfile*>& nodes);

} // namespace kiv
