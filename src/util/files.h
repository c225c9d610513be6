#pragma once

// File operations the rest of the program uses instead of the system calls: writing that never
// leaves a half-written target, reading whole files or parts, temporary files, recursive
// deletion, times and sizes, the trash and silent copy and move. None of them raises: failure
// is reported through the result (false, -1, 0 or the empty string).
//
// Relative names given to saveFile, appendFile and loadFile are relative to the program folder,
// not to the current directory; a name is absolute when it starts with "/".

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The folder of the running executable, without a trailing "/".
std::string programFolder();
// Makes `folder` the program folder from now on (tests and special installs); an empty text goes
// back to the executable's folder.
void setProgramFolder(const std::string& folder);
// `name` when absolute, else the program folder, "/" and `name`.
std::string inProgramFolder(const std::string& name);

// Writes `data` to `name`. Without `append` the data goes to a temporary file in the same
// folder, which is flushed to disk and then renamed over the target, so the target is either
// the old file or the new one and is never missing or half written; the target keeps its
// permissions. With `append` the data is added at the end (the file is created when missing).
// Missing folders are created. The name must pass validFilePath.
bool saveFile(const std::string& name, std::string_view data, bool append = false);
bool appendFile(const std::string& name, std::string_view data);
// `size` bytes from offset `from` (a negative size: up to the end). Any failure gives "".
std::string loadFile(const std::string& name, std::int64_t from = 0, std::int64_t size = -1);

// Creates the folder and every missing parent; true when the folder exists afterwards. A
// trailing "/" is ignored.
bool forceDirectory(const std::string& path);
// `path` with "." and ".." resolved by its text and no "/" at the end (but the root's).
std::string normalPath(const std::string& path);
// Creates a new empty file with a unique name starting with "kiv." in the temporary folder
// ($TMPDIR, else /tmp) and returns its path; "" on failure.
std::string tempFileName();
// tempFileName, then saveFile of `data` there; returns the name ("" on failure).
std::string saveTempFile(std::string_view data);
// A file (or symbolic link) is deleted; the result tells whether that worked. A folder is
// emptied recursively and removed; the result tells whether it is gone. Links are removed,
// never followed. A path holding "*" or "?" that names no existing entry is a pattern: every
// match is deleted (folders recursively) and the result tells whether they all are gone; the
// folder that holds them is kept.
bool deleteTree(const std::string& path);

// Where fileSizeOf gets the sizes it cannot read from the disk. Unset members mean unknown.
struct TfileSizeSources {
    // Size an HTTP server reports for an "http://" address, -1 when unknown.
    std::function<std::int64_t(const std::string& url)> remote;
    // Size of the file a VFS URL resolves to, -1 when unknown.
    std::function<std::int64_t(const std::string& vfsUrl)> vfs;
};
// An "http://" or "https://" address asks `sources.remote`. A text containing "/" asks
// `sources.vfs` first; since disk paths use "/" here too, a text that names no VFS file is then
// taken as a local file name (relative to the current directory), as is any other text. -1 when
// unknown.
std::int64_t fileSizeOf(const std::string& what, const TfileSizeSources& sources = {});
// The size of a local file, -1 when it cannot be read.
std::int64_t diskFileSize(const std::string& path);

// Last write time of a file in local time as a day count since 1899-12-30; 0 when the path is
// missing or is a folder.
double fileModifiedLocal(const std::string& path);
// Last write time of a file or folder in UTC as a day count; 0 when missing.
double fileModifiedUTC(const std::string& path);
// True when the file exists and its local write time is later than `remembered`, which then
// takes that time.
bool isNewerFile(const std::string& path, double& remembered);
// Bytes available to this user on the volume of the nearest existing folder among the path and
// its parents; -1 when the system cannot tell.
std::int64_t freeDiskSpace(const std::string& path);
// `base` when it does not exist, else the first of "base (2)", "base (3)", ... that does not.
std::string uniqueName(const std::string& base, const std::function<bool(const std::string&)>& exists);

// Moves the existing paths (made absolute) to the user's trash without asking anything. Paths
// the trash refuses are deleted with deleteTree when `deleteIfFails` is set. True when every
// existing path ended in the trash or, with `deleteIfFails`, is gone.
bool moveToRecycleBin(const std::vector<std::string>& paths, bool deleteIfFails);
// Copies (or moves) a file or folder without asking anything, replacing files of the same name
// and creating folders as needed. When `to` is an existing folder the source goes inside it,
// otherwise `to` is the new path. A `from` holding "*" or "?" is a pattern: every match goes
// into the folder `to`. Copies keep permissions and modification times; symbolic links are
// copied as links. True when everything was copied or moved.
bool shellFileOperation(const std::string& from, const std::string& to, bool move);

} // namespace kiv
