#pragma once

// The entries of a folder collected for one connection: what a folder page lists, what an
// archive packs and what tells an empty folder from a full one.
//
// Collection walks the disk first (for real folders) and then the folder's children in the
// tree, applying the folder's inherited masks and the request's filters and search, hidden and
// protected items, empty folders, recursion and paging. Entries inside real folders are
// temporary nodes owned by the listing; tree nodes are borrowed from the tree, which does not
// free them meanwhile because the folder being listed is locked or the management interface
// refuses to remove nodes while a request runs.
//
// Long listings let pending messages run between entries (pumpMessages), so other connections
// progress; each such point checks whether this connection has been closed, and then the work
// stops and `stopped()` tells that the result is partial. Everything runs on the main thread;
// a listing is used by one caller and is not re-entrant.

#include "vfs/folderRead.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class Tfile;
struct TconnData;

// How entries are ordered. `key` is the first character of the sorting key: 'n' name, 'e'
// extension, 's' size, 't' time, 'd' downloads, 'c' comment; any other value leaves the list
// as collected.
struct TsortOrder {
    char key = 'n';
    bool reverse = false;
    bool foldersFirst = true;
    bool linksFirst = true;
};

// The order a request asks for: the options folders-before, links-before and default-sorting
// (`defaultKey` first when not empty, "name" when all are empty), then the request variables
// "sort", "rev", "foldersbefore" and "linksbefore" when `conn` is given. A key starting with "!"
// flips the direction.
TsortOrder sortOrderFor(const TconnData* conn, std::string_view defaultKey);

// Negative when `a` goes before `b`, positive after, 0 when the order says nothing (entries with
// equal names). Links, then folders, come first when asked, whatever the direction; ties of the
// key are broken by names ignoring case, and the direction applies to both. Pure.
int compareEntries(const Tfile& a, const Tfile& b, const TsortOrder& order);

class TfileListing {
public:
    TfileListing();
    ~TfileListing(); // frees the temporary entries
    TfileListing(const TfileListing&) = delete;
    TfileListing& operator=(const TfileListing&) = delete;

    // The collected nodes, in collection order until sort() runs. Temporary ones belong to the
    // listing and live as long as it does (or until the next clearing fromFolder).
    std::vector<Tfile*> entries;
    // Leaves the request's filter and search variables out (archives set it).
    bool ignoreUrlFilters = false;

    // Appends the entries of `folder` the connection may see and returns the offset still to
    // skip. `clear` empties the list first. A negative `limit` (the most entries kept) or
    // `offset` (entries skipped before the first kept one) is taken from the request variables
    // "limit", "offset" and "page"; a limit still negative means none. Nothing is added for a
    // folder the user may not access, one hidden with its tree or one not browsable. Without a
    // connection (`conn` null) nothing is listed.
    int fromFolder(Tfile* folder, TconnData* conn, bool recursive = false, int limit = -1, int offset = -1,
                   bool clear = true);

    // Orders the entries as sortOrderFor says; `defaultKey` "?" sorts nothing unless the request
    // asks. Stops with the order partial when the connection closes meanwhile.
    void sort(TconnData* conn, std::string_view defaultKey = {});

    // The connection was closed while collecting or sorting; what was collected is partial.
    bool stopped() const { return stop; }
    // The disk folder of the last clearing fromFolder was read to its end and holds no checksum
    // list, so nothing need look for one there.
    bool withoutChecksumLists() const { return noChecksumLists; }

private:
    struct Tcollect;

    std::vector<std::unique_ptr<Tfile>> temps;
    std::vector<TfolderId> walking; // the disk folders being read, outermost first
    bool stop = false;
    bool noChecksumLists = false;

    int collect(Tfile& folder, Tcollect& state);
    void readDiskFolder(Tfile& folder, Tcollect& state);
    void readTreeChildren(Tfile& folder, Tcollect& state);
    bool canList(const Tfile& node, const Tcollect& state) const;
    // True when the node was kept (not skipped for paging or as an empty folder).
    bool addEntry(Tfile& node, std::unique_ptr<Tfile> owned, Tcollect& state);
    // Lets pending messages run now and then; true once the connection has been closed.
    bool pause(Tcollect& state);
};

// The option recursive-listing is on and the request has "recursive" (any value) or a
// non-empty "search".
bool isRecursiveListing(const TconnData* conn);

// A folder whose listing for this connection (limit 1, not recursive) has no entry.
bool isEmptyFolder(const Tfile& folder, TconnData* conn);

} // namespace kiv
