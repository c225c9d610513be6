/*
 * Turns a node tree into nested code-length-data records and back again. Saving appends to one
 * string: the body is built first, packed when long, then put behind a header holding its
 * checksum. Loading goes through TvfsReader, where readNode pops records, readRecord applies each
 * to the node at hand, and child nodes and compressed bodies lead back into readNode. The build
 * text, inflated size, notes and stop flag are shared by all levels. Header records have to come
 * before the body, since the conversions depend on the build.
 */
#include "vfs/vfsFile.h"

#include "httpserver/textFunctions.h"
#include "platform/eventLoop.h"
#include "util/ownerInterface.h"
#include "util/tlv.h"
#include "util/version.h"
#include "vfs/accounts.h"
#include "vfs/tree.h"
#include "vfs/vfsCompression.h"
#include "vfs/vfsConversions.h"
#include "vfs/vfsIcons.h"

#include <algorithm>

namespace kiv {

namespace {

const char* const newerVersionQuestion = "This file has been created with a newer and incompatible version.\r"
                                         "Going on may lead to problems.\r"
                                         "It is adviced to stop loading.\r"
                                         "Stop?";
const char* const backupQuestion = "This file is corrupted but a backup is available.\rContinue with backup?";
const char* const corruptedQuestion = "This file is corrupted (CRC).\r"
                                      "Going on may lead to problems.\r"
                                      "It is adviced to stop loading.\r"
                                      "Stop?";
const char* const zlibError = "This file is corrupted (ZLIB).";

// Records are written straight into one output buffer: a nested record gets its length
// patched once its content is complete, so saving stays linear however deep the tree is.
void putInt(std::string& out, std::uint32_t n) {
    // Lowest byte first, whatever the machine's byte order: 258 is written as 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        out += char((n >> (8 * i)) & 0xFF);
}

void putRecord(std::string& out, TvfsRecord code, std::string_view data) {
    putInt(out, std::uint32_t(code));
    putInt(out, std::uint32_t(data.size()));
    out.append(data);
}

void putOptional(std::string& out, TvfsRecord code, std::string_view data) {
    if (!data.empty()) putRecord(out, code, data);
}

// The returned offset must go to closeRecord, and records opened inside have to be closed before
// it. It is an offset because the string may move its buffer while growing.
std::size_t openRecord(std::string& out, TvfsRecord code) {
    const std::size_t at = out.size();
    putInt(out, std::uint32_t(code));
    putInt(out, 0);
    return at;
}

void closeRecord(std::string& out, std::size_t at) {
    // The length leaves out the eight bytes of code and length: a record opened at 100 in an
    // output now 150 bytes long gets 42, written at 104 to 107.
    const std::uint32_t length = std::uint32_t(out.size() - at - 8);
    for (int i = 0; i < 4; ++i)
        out[at + 4 + i] = char((length >> (8 * i)) & 0xFF);
}

void putChildren(std::string& out, const TtreeNode& position, const TiconImages& icons);

void putChild(std::string& out, const TtreeNode& position, const TiconImages& icons) {
    const Tfile& node = position.file();
    const std::size_t at = openRecord(out, vrNode);
    out += nodeProperties(node);
    putOptional(out, vrName, node.name);
    putRecord(out, vrAddedTime, doubleToBytes(node.addedTime));
    // The image itself is stored, not its index; the reader asks the image list for an index
    // again.
    if (node.icon >= 0) putOptional(out, vrIcon, icons.gifOf(node.icon));
    if (node.isFile()) putRecord(out, vrDownloads, intToBytes(node.getDownloads()));
    putChildren(out, position, icons);
    closeRecord(out, at);
}

void putChildren(std::string& out, const TtreeNode& position, const TiconImages& icons) {
    for (const auto& child : position.children())
        putChild(out, *child, icons);
}

std::string header(std::string_view afterChecksum) {
    std::string out;
    putRecord(out, vrMagic, vfsMagic);
    putRecord(out, vrFormat, intToBytes(vfsFormatVersion));
    putRecord(out, vrVersion, kivVersion);
    putRecord(out, vrBuild, kivBuild);
    // Last in the header, because the reader sums whatever follows this record; anything written
    // after it must be part of afterChecksum.
    putRecord(out, vrChecksum, intToBytes(std::int32_t(dwordSum(afterChecksum))));
    return out;
}

// A record whose data stays inside the buffer being read. Nested records are read this way so
// that no level copies the levels below it: memory stays that of the file however deep it nests.
// The rules are those of tlvPop: a length past the end gives the bytes present, a negative one 0.
struct TrecordView {
    std::int32_t code;
    std::string_view data;
};

// The caller must make sure that at least 8 bytes are left. The stream moves past the record, and
// the returned data points into the same buffer, which has to outlive it. A declared length of 100
// with 20 bytes left gives those 20.
TrecordView popRecord(std::string_view& stream) {
    const std::int32_t code = bytesToInt(stream.substr(0, 4));
    const std::int32_t declared = bytesToInt(stream.substr(4, 4));
    stream.remove_prefix(8);
    const std::size_t length = std::min<std::size_t>(declared < 0 ? 0 : std::size_t(declared), stream.size());
    const std::string_view data = stream.substr(0, length);
    stream.remove_prefix(length);
    return {code, data};
}

// Empty entries name nobody; dropping them here keeps a list the same over save and load.
TstringList listFromText(std::string_view text) {
    TstringList list = splitList(text, ";");
    std::erase(list, std::string());
    return list;
}

bool holdsMacros(std::string_view data) {
    return data.find("{.") != std::string_view::npos;
}

// Sets the low bytes of `flags` from the record, as many as it has (at most four).
// A node read from a file is a node of the tree: the temporary mark is for the nodes made for one
// request, and on a tree node it would make the node its own parent (every walk up would loop).
void readFlags(Tfile& node, std::string_view data) {
    // A one-byte record replaces bits 0 to 7 and leaves the upper 24 as they were.
    for (std::size_t i = 0; i < std::min<std::size_t>(4, data.size()); ++i) {
        const std::uint32_t shift = std::uint32_t(8 * i);
        node.flags =
            (node.flags & ~(0xFFu << shift)) | (std::uint32_t(static_cast<unsigned char>(data[i])) << shift);
    }
    node.flags &= ~TfileFlags(nfTemp);
}

// Reverses the "user:password" text that nodeProperties encodes, and registers the pair in the
// credentials index that addFromBytes resets before a whole file.
void readCredentials(Tfile& node, std::string_view data) {
    std::string pair = base64Decode(data);
    node.user = chop(":", pair);
    node.pwd = pair;
    usersInVFS().track(node.user, node.pwd);
}

// The text properties, by record code; nullptr for other codes.
std::string* textProperty(Tfile& node, std::int32_t code) {
    switch (code) {
    case vrComment:
        return &node.comment;
    case vrFilesFilter:
        return &node.filesFilter;
    case vrFoldersFilter:
        return &node.foldersFilter;
    case vrRealm:
        return &node.realm;
    case vrDefaultFileMask:
        return &node.defaultFileMask;
    case vrNoCountMask:
        return &node.noCountMask;
    case vrDiffTemplate:
        return &node.diffTemplate;
    case vrUploadFilterMask:
        return &node.uploadFilterMask;
    default:
        return nullptr;
    }
}

TstringList* accountProperty(Tfile& node, std::int32_t code) {
    switch (code) {
    case vrAccessList:
        return &node.accounts[actAccess];
    case vrUploadList:
        return &node.accounts[actUpload];
    case vrDeleteList:
        return &node.accounts[actDelete];
    default:
        return nullptr;
    }
}

} // namespace

std::string nodeProperties(const Tfile& node, bool root) {
    std::string out;
    putRecord(out, vrFlags, intToBytes(std::int32_t(node.flags)));
    putOptional(out, vrResource, node.resource);
    putOptional(out, vrComment, node.comment);
    if (!node.user.empty()) putRecord(out, vrUserPwd, base64Encode(node.user + ":" + node.pwd));
    putOptional(out, vrAccessList, joinList(node.accounts[actAccess], ";"));
    putOptional(out, vrUploadList, joinList(node.accounts[actUpload], ";"));
    putOptional(out, vrDeleteList, joinList(node.accounts[actDelete], ";"));
    putOptional(out, vrFilesFilter, node.filesFilter);
    putOptional(out, vrFoldersFilter, node.foldersFilter);
    putOptional(out, vrRealm, node.realm);
    // A new root starts with masks of its own, so an emptied one must be written to stay empty.
    const auto putMask = root ? putRecord : putOptional;
    putMask(out, vrDefaultFileMask, node.defaultFileMask);
    putOptional(out, vrUploadFilterMask, node.uploadFilterMask);
    putMask(out, vrNoCountMask, node.noCountMask);
    putOptional(out, vrDiffTemplate, node.diffTemplate);
    return out;
}

// The vrRoot record has to come first: reading it runs readNode on the root, which deletes the
// children present, so child records placed before it would be lost.
std::string vfsBody(const TtreeNode& root, const TstringToIntHash& downloadsByPath,
                    const TiconImages& icons) {
    std::string out;
    putRecord(out, vrRoot, nodeProperties(root.file(), true));
    putChildren(out, root, icons);
    if (downloadsByPath.empty()) return out;
    const std::size_t at = openRecord(out, vrTempDownloads);
    for (const auto& [path, count] : downloadsByPath) {
        const std::size_t entry = openRecord(out, vrNode);
        // Name before count, as readTempDownloads files a count under the last name it has met.
        putRecord(out, vrName, path);
        putRecord(out, vrDownloads, intToBytes(count));
        closeRecord(out, entry);
    }
    closeRecord(out, at);
    return out;
}

std::string vfsToBytes(const TtreeNode& root, const TstringToIntHash& downloadsByPath,
                       const TiconImages& icons) {
    std::string body = vfsBody(root, downloadsByPath, icons);
    // Exactly 10240 bytes stay plain, 10241 are packed. The header is made from the final body, so
    // the checksum covers the compressed bytes and can be checked before inflating.
    if (body.size() > vfsCompressAbove) {
        std::string packed;
        putRecord(packed, vrCompressed, gzipCompress(body));
        body = std::move(packed);
    }
    return header(body) + body;
}

std::string vfsToBytes() {
    return vfsToBytes(*vfs().rootNode(), vfs().downloadsByPath, iconImages());
}

bool hasVfsHeader(std::string_view data) {
    std::string_view rest = data;
    const TtlvRecord first = tlvPop(rest);
    return first.code == vrMagic && first.data == vfsMagic && data.size() - rest.size() == 15;
}

// --- reading ---

TvfsReader::TvfsReader(Tvfs& tree, TiconImages& icons) : tree(tree), icons(icons) {}

void TvfsReader::addFromBytes(std::string_view bytes, TtreeNode* position) {
    if (!position) {
        position = tree.rootNode();
        // Cleared before reading, since readCredentials and finishNode fill them node by node.
        // When a position is given, they keep what the rest of the tree put there.
        tree.uploadFolders.clear();
        usersInVFS().reset();
        if (holdsMacros(bytes)) found.containsMacros = true;
    }
    readNode(bytes, *position, 0);
}

// A packed file passes the root through here three times: for the outer level, for the compressed
// body and for the vrRoot record. Each pass starts by removing the node's children.
void TvfsReader::readNode(std::string_view data, TtreeNode& position, int depth) {
    position.deleteChildren();
    const std::size_t total = data.size();
    bool oldFormatHere = false;
    std::string_view rest = data;
    while (!stop && rest.size() >= 8) {
        const TrecordView record = popRecord(rest);
        if (!readRecord(record.code, record.data, rest, position, total, depth, oldFormatHere))
            found.discarded = true;
    }
    // Finishing needs all of the node's records and children, so it is skipped when the read was
    // broken off.
    if (!stop) finishNode(position, oldFormatHere);
}

// False for a record this build does not know (or one that cannot stand where it was found).
bool TvfsReader::readRecord(std::int32_t code, std::string_view data, std::string_view rest,
                            TtreeNode& position, std::size_t total, int depth, bool& oldFormatHere) {
    Tfile& node = position.file();
    if (std::string* text = textProperty(node, code)) {
        *text = data;
        return true;
    }
    if (TstringList* list = accountProperty(node, code)) {
        *list = listFromText(data);
        return true;
    }
    switch (code) {
    case vrMagic:
    case vrVersion:
        return true;
    case vrResource:
        node.resource = data;
        return true;
    case vrName:
        node.setName(std::string(data));
        return true;
    case vrFlags:
        readFlags(node, data);
        return true;
    case vrUserPwd:
        readCredentials(node, data);
        return true;
    case vrAddedTime:
        node.addedTime = bytesToDouble(data);
        return true;
    case vrDownloads:
        node.setDownloads(bytesToInt(data));
        return true;
    case vrOldDontCount:
        if (!data.empty() && data[0] != 0) node.setFlags(nfDontCountAsDownload, true);
        return true;
    case vrBuild:
        loadedBuild = data;
        return true;
    case vrFormat:
        askAboutVersion(data, oldFormatHere);
        return true;
    case vrChecksum:
        askAboutChecksum(data, rest);
        return true;
    case vrIcon:
        if (const int index = data.empty() ? -1 : icons.indexOfGif(data); index >= 0) node.icon = index;
        return true;
    case vrTempDownloads:
        readTempDownloads(data);
        return true;
    case vrNode:
        if (depth >= maxVfsDepth) return false;
        // The third argument is the offset at which this record began: with a total of 1000, 600
        // bytes left and 92 of data, it is 1000 - 600 - 92 - 8 = 300.
        readChild(data, position, total - rest.size() - data.size() - 8, total, depth);
        return true;
    case vrCompressed:
        if (compressedLevel >= maxVfsCompressedLevels) return false;
        readCompressed(data, position, depth);
        return true;
    case vrRoot:
        // Only the root's own level may hold it: anywhere deeper, reading it would replace the
        // tree the reader is standing in.
        if (&position != tree.rootNode() || depth >= maxVfsDepth) return false;
        readNode(data, position, depth + 1);
        // Must follow readNode: the root's vrFlags record overwrites the flag bits and could undo
        // nfArchivable if it were set earlier.
        convertOlderRoot(node, loadedBuild);
        return true;
    default:
        return false;
    }
}

void TvfsReader::readChild(std::string_view data, TtreeNode& position, std::size_t done, std::size_t total,
                           int depth) {
    if (progressSaysStop(done, total)) return;
    TownerInterface& o = owner();
    // Remembered so that push and pop stay paired even if the window's visibility changes while
    // events run during the nested read.
    const bool showing = o.progressVisible() && total > 0;
    if (showing) o.progressPush(double(data.size() + 8) / double(total));
    TtreeNode* child = position.addChild(createFile(""));
    readNode(data, *child, depth + 1);
    if (showing) o.progressPop();
}

void TvfsReader::readCompressed(std::string_view data, TtreeNode& position, int depth) {
    // Only the unspent part of the limit is offered: after 100 MiB, 412 MiB remain. gzipDecompress
    // returns no more than it was allowed, so the subtraction cannot wrap below zero.
    std::optional<std::string> body = gzipDecompress(data, maxVfsInflated - inflated);
    if (!body) {
        owner().message(zlibError, miError, {});
        return;
    }
    inflated += body->size();
    // Scanned again here, as the search over the raw file cannot see text inside gzip data.
    if (holdsMacros(*body)) found.containsMacros = true;
    ++compressedLevel;
    // Depth stays the same because the body belongs to this very node; compressedLevel limits this
    // recursion instead. The body must stay alive until the call returns, since the records are
    // views into it.
    readNode(*body, position, depth);
    --compressedLevel;
}

void TvfsReader::readTempDownloads(std::string_view data) {
    tree.downloadsByPath.clear();
    const std::size_t total = data.size();
    while (data.size() >= 8) {
        if (progressSaysStop(total - data.size(), total)) return;
        const TrecordView entry = popRecord(data);
        if (entry.code != vrNode) return;
        std::string_view fields = entry.data;
        std::string path;
        while (fields.size() >= 8) {
            const TrecordView field = popRecord(fields);
            if (field.code == vrName)
                path = field.data;
            else if (field.code == vrDownloads)
                tree.downloadsByPath[path] = bytesToInt(field.data);
        }
    }
}

void TvfsReader::askAboutVersion(std::string_view data, bool& oldFormatHere) {
    if (data.size() < 4) {
        oldFormatHere = true;
        found.oldFormat = true;
    }
    if (bytesToInt(data) > vfsFormatVersion &&
        owner().ask(newerVersionQuestion, bsYesNo, anYes, miWarning) == anYes)
        stop = true;
}

void TvfsReader::askAboutChecksum(std::string_view data, std::string_view rest) {
    if (std::uint32_t(bytesToInt(data)) == dwordSum(rest)) return;
    // The backup is offered first; only when there is none or the owner declines does the second
    // question come up. Accepting it also stops this read, and useBackup tells the caller why.
    if (backupAvailable && owner().ask(backupQuestion, bsYesNo, anYes, miWarning) == anYes) {
        found.useBackup = true;
        stop = true;
        return;
    }
    if (owner().ask(corruptedQuestion, bsYesNo, anYes, miWarning) == anYes) stop = true;
}

// Runs after the node's records because they may come in any order: the upload folder needs both
// list and resource, and the browsing conversion needs the children in place.
void TvfsReader::finishNode(TtreeNode& position, bool oldFormatHere) {
    Tfile& node = position.file();
    convertOlderAccountLists(node, loadedBuild);
    if (node.has(nfAnonOnly)) found.olderFeature = true;
    // No record holds a modification time, so virtual folders and links take the time they were
    // added.
    if (node.isFolder() && node.has(nfVirtual)) node.modifiedTime = node.addedTime;
    if (node.isLink()) node.modifiedTime = node.addedTime;
    // Adding only once matters because the root is finished for its vrRoot record and again for
    // the level around it.
    if (!node.accounts[actUpload].empty() && !node.resource.empty())
        addUnique(tree.uploadFolders, node.resource);
    if (oldFormatHere && convertOldFormatBrowsing(node)) found.flagsConverted = true;
}

// Without a window the answer is false even when stop is set, so readNode tests stop itself.
// Pumping events here is what lets a cancel by the user be noticed during a long read.
bool TvfsReader::progressSaysStop(std::size_t done, std::size_t total) {
    TownerInterface& o = owner();
    if (!o.progressVisible()) return false;
    if (total > 0) o.progressSetPartial(double(done) / double(total));
    pumpMessages();
    if (o.progressCancelled()) cancel = stop = true;
    return stop;
}

} // namespace kiv
