#pragma once

// The .vfs file: the tree as nested records (tlv.h), behind a header that names the format,
// the program version and build, and a checksum of everything after it.
//
//   record 0  "KIV.VFS"          the file must begin with these 15 bytes
//   record 5  format version 1   a shorter value marks a file of the first, older format
//   record 22 / 23               version and build of the program that wrote the file
//   record 6  checksum           dwordSum of all the bytes after this record
//   body                         record 11 (the root's properties), one record 4 per child of
//                                the root (nested for their children), record 20 (download
//                                counts of disk items); a body over 10240 bytes is stored as
//                                one record 24 holding it gzip-compressed
//
// Reading trusts nothing: lengths past the end give the bytes present, nesting deeper than
// maxVfsDepth and inflation past maxVfsInflated are refused as damage, and every question the
// file raises goes to the owner (ownerInterface.h). The save and load procedures around this
// are in vfsSession.h.
//
// Main thread only. The reader lets pending events run while the progress window is shown.

#include "util/stringLists.h"
#include "vfs/file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

class TiconImages;
class Tvfs;

// Record codes of the file.
enum TvfsRecord : std::int32_t {
    vrMagic = 0,
    vrResource = 1,
    vrName = 2,
    vrFlags = 3,
    vrNode = 4,
    vrFormat = 5,
    vrChecksum = 6,
    vrComment = 7,
    vrUserPwd = 8,
    vrAddedTime = 9,
    vrDownloads = 10,
    vrRoot = 11,
    vrAccessList = 12,
    vrFilesFilter = 13,
    vrFoldersFilter = 14,
    vrIcon = 15,
    vrRealm = 16,
    vrUploadList = 17,
    vrDefaultFileMask = 18,
    vrNoCountMask = 19,
    vrTempDownloads = 20,
    vrOldDontCount = 21,
    vrVersion = 22,
    vrBuild = 23,
    vrCompressed = 24,
    vrDiffTemplate = 25,
    vrUploadFilterMask = 26,
    vrDeleteList = 27,
};

inline constexpr std::string_view vfsMagic = "KIV.VFS";
inline constexpr std::int32_t vfsFormatVersion = 1;
// Bodies longer than this are compressed.
inline constexpr std::size_t vfsCompressAbove = 10240;
// Deeper nesting than this is no tree anyone built; it is treated as damage, which also keeps
// a hostile file from exhausting the stack. Compressed records are nested at most
// maxVfsCompressedLevels deep (a file has one; a stream can inflate to itself).
inline constexpr int maxVfsDepth = 1000;
inline constexpr int maxVfsCompressedLevels = 4;
// The most a whole file may inflate to, over all its compressed records together.
inline constexpr std::size_t maxVfsInflated = std::size_t(512) << 20;

// The records of one node's properties (flags, resource, comment, credentials, lists, masks).
// The root's masks are written even when empty, as a new root has masks of its own.
std::string nodeProperties(const Tfile& node, bool root = false);
// The body for the tree below `root`, uncompressed.
std::string vfsBody(const TtreeNode& root, const TstringToIntHash& downloadsByPath, const TiconImages& icons);
// The whole file: header, checksum and the body, compressed when it is long.
std::string vfsToBytes(const TtreeNode& root, const TstringToIntHash& downloadsByPath,
                       const TiconImages& icons);
// The same for the program's tree and image list.
std::string vfsToBytes();

// Whether `data` begins with the header record.
bool hasVfsHeader(std::string_view data);

// What a read found that the owner is told about afterwards.
struct TvfsReadNotes {
    bool containsMacros = false; // "{." somewhere in the data
    bool oldFormat = false;      // the first format: "let browse" was reset
    bool olderFeature = false;   // a node uses "visible only to anonymous users"
    bool discarded = false;      // unknown records were skipped
    bool useBackup = false;      // the owner chose the backup over a corrupted file
    bool flagsConverted = false; // converting the old format changed flags
};

// Reads .vfs bytes into a tree. One reader serves one file: the checksum question needs to know
// whether a backup exists, and the notes and the build text collect over the whole read.
class TvfsReader {
public:
    TvfsReader(Tvfs& tree, TiconImages& icons);

    // Whether the file had a backup when loading began (offers it on a checksum mismatch).
    bool backupAvailable = false;

    // Fills the node at `position` from its records and creates its children below it, after
    // deleting those it had. Without a position the bytes are a whole file read into the root:
    // the upload folders and the index of per-node credentials start afresh.
    void addFromBytes(std::string_view bytes, TtreeNode* position = nullptr);

    const TvfsReadNotes& notes() const { return found; }
    // The owner answered "stop" to a question, or cancelled the progress window.
    bool stopped() const { return stop; }
    bool cancelled() const { return cancel; }
    // The build text the file gave ("" when it gave none).
    const std::string& build() const { return loadedBuild; }

private:
    void readNode(std::string_view data, TtreeNode& position, int depth);
    bool readRecord(std::int32_t code, std::string_view data, std::string_view rest, TtreeNode& position,
                    std::size_t total, int depth, bool& oldFormatHere);
    void readChild(std::string_view data, TtreeNode& position, std::size_t done, std::size_t total,
                   int depth);
    void readCompressed(std::string_view data, TtreeNode& position, int depth);
    void readTempDownloads(std::string_view data);
    void askAboutVersion(std::string_view data, bool& oldFormatHere);
    void askAboutChecksum(std::string_view data, std::string_view rest);
    void finishNode(TtreeNode& position, bool oldFormatHere);
    bool progressSaysStop(std::size_t done, std::size_t total);

    Tvfs& tree;
    TiconImages& icons;
    TvfsReadNotes found;
    std::string loadedBuild;
    std::size_t inflated = 0;
    int compressedLevel = 0;
    bool stop = false;
    bool cancel = false;
};

} // namespace kiv
