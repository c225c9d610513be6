#include "handling/uploads.h"

#include "handling/connData.h"
#include "handling/crossSite.h"
#include "handling/dispatch.h"
#include "handling/fileServing.h"
#include "handling/policing.h"
#include "httpserver/httpConn.h"
#include "httpserver/textFunctions.h"
#include "options/log.h"
#include "options/settings.h"
#include "options/statistics.h"
#include "platform/asciiText.h"
#include "scripting/eventHooks.h"
#include "scripting/events.h"
#include "util/dates.h"
#include "util/files.h"
#include "util/masks.h"
#include "util/ownerInterface.h"
#include "vfs/comments.h"
#include "vfs/file.h"
#include "vfs/permissions.h"
#include "vfs/urls.h"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace kiv {

namespace {

namespace fs = std::filesystem;

constexpr double msPerDay = 86400000.0;
constexpr int64_t bytesPerMegabyte = 1048576;

double nowForRecord() {
    return hasPolicing() ? policing().now() : nowLocal();
}

std::string fileNamePart(std::string_view path) {
    return std::string(path.substr(path.rfind('/') + 1));
}

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!path.ends_with('/')) path += '/';
    path += name;
    return path;
}

bool pathExists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Whether the volume of `path` has less free room than "min-disk-space" asks for. A volume the
// system cannot measure is not held against the upload.
bool diskTooFull(const std::string& path) {
    int64_t minimum = settings().minDiskSpace;
    if (minimum <= 0) return false;
    int64_t free = freeDiskSpace(path);
    return free >= 0 && free / bytesPerMegabyte < minimum;
}

// The filter of the folder that receives the file: a folder found inside a real folder has
// none of its own, so the real folder's applies.
const std::string& uploadFilterOf(const Tfile& folder) {
    const Tfile* holder = folder.isTemp() && folder.parent() ? folder.parent() : &folder;
    return holder->uploadFilterMask;
}

// The script's answer made safe the way download names are, each path component on its own so
// that the separators survive.
std::string cleanScriptedPath(std::string_view proposed) {
    std::string out;
    size_t start = 0;
    while (true) {
        size_t slash = proposed.find('/', start);
        out += cleanDownloadName(proposed.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

// The destination a name proposed by the "upload name" script stands for, or "" when it is to
// be ignored. A plain name goes into `folder`; a path with "/" is a full path, taken only when
// it lies below `folder`: whatever the script made of the visitor's name, the file must not land
// outside the folder that accepts uploads.
std::string scriptedDestination(const std::string& folder, const std::string& proposed) {
    if (proposed.empty() || !validFilePath(proposed) || isDangerousPath(proposed)) return {};
    if (proposed.find('/') == std::string::npos) return joinPath(folder, proposed);
    std::string inside = joinPath(folder, "");
    if (!proposed.starts_with(inside) || proposed.size() == inside.size()) return {};
    if (fileNamePart(proposed).empty()) return {};
    return proposed;
}

void applyNamingScript(TconnData& data, const std::string& folder) {
    std::string dest = scriptedDestination(folder, cleanScriptedPath(runEventScript("upload name", &data)));
    if (dest.empty()) return;
    data.uploadDest = dest;
    data.uploadName = fileNamePart(dest);
}

void logFailure(TconnData& data) {
    if (theLog().uploads) addLog("Upload failed, " + data.uploadFailure + ": " + data.uploadName, &data);
}

// Steps of a file part that may be written: name, numbering, filter, room, creation.
void startFile(TconnData& data, const Tfile& folder) {
    data.uploadDest = joinPath(folder.resource, data.uploadName);
    applyNamingScript(data, folder.resource);
    if (settings().numberFilesOnUpload && pathExists(data.uploadDest))
        data.uploadDest = numberedUploadPath(folderOfPath(data.uploadDest), data.uploadName);
    if (!uploadNameAllowed(data.uploadName, uploadFilterOf(folder))) {
        data.uploadFailure = "File name or extension forbidden";
    } else if (diskTooFull(data.uploadDest)) {
        abandonUpload(data);
        data.uploadFailure = "Minimum disk space reached";
    } else {
        data.uploadFile.open(data.uploadDest, std::ios::binary | std::ios::trunc);
        if (!data.uploadFile.is_open())
            data.uploadFailure = "Error creating file: " + data.uploadDest;
        else
            data.uploadFile.write(data.conn->post.data.data(), std::streamsize(data.conn->post.data.size()));
    }
    owner().countersChanged();
}

// The bytes the open file holds on disk.
int64_t writtenSize(TconnData& data) {
    data.uploadFile.flush();
    int64_t size = diskFileSize(data.uploadDest);
    if (size >= 0) return size;
    std::streamoff at = data.uploadFile.tellp();
    return at >= 0 ? at : 0;
}

int32_t averageSpeed(int64_t bytes, double startTime) {
    double ms = (nowForRecord() - startTime) * msPerDay;
    if (ms <= 0) return 0;
    return static_cast<int32_t>(std::lround(static_cast<double>(bytes) / ms));
}

} // namespace

void uploadFileBegin(TconnData& data) {
    // A refused part must never write into the file of the part before it.
    closeUpload(data);
    ThttpConn& conn = *data.conn;
    data.agent = shortAgent(conn.getHeader("user-agent"));
    data.startTime = nowForRecord();
    std::string target = conn.request.url;
    TnodeHandle node = nodeFromURL(urlDecode(chop("?", target), true));
    if (node)
        data.setLastFile(node);
    else
        data.releaseLastFile();
    Tfile* folder = data.lastFile;
    data.uploadName = conn.post.filename;
    data.uploadFailure.clear();
    data.uploadDest.clear();
    Tcredentials who{conn.request.user, conn.request.pwd};
    if (!folder)
        data.uploadFailure = "Folder not found";
    else if (!folder->isRealFolder() || !accountAllowed(actUpload, who, folder) || !accessFor(*folder, who) ||
             fromAnotherSite(conn.request))
        data.uploadFailure = "Not allowed";
    else
        startFile(data, *folder);
    if (!data.uploadFailure.empty()) logFailure(data);
}

void uploadFileData(TconnData& data) {
    if (!data.uploadFile.is_open()) return;
    if (diskTooFull(data.uploadDest)) {
        abandonUpload(data);
        data.uploadFailure = "Minimum disk space reached";
        logFailure(data);
        return;
    }
    const std::string& chunk = data.conn->post.data;
    data.uploadFile.write(chunk.data(), std::streamsize(chunk.size()));
}

void uploadFileEnd(TconnData& data) {
    TuploadResult result;
    result.fileName = data.uploadDest.empty() ? data.uploadName : fileNamePart(data.uploadDest);
    result.reason = data.uploadFailure;
    bool wasOpen = data.uploadFile.is_open();
    if (wasOpen) result.size = writtenSize(data);
    result.speed = averageSpeed(data.conn->post.partSize, data.startTime);
    data.uploadResults.push_back(std::move(result));
    if (wasOpen) theStatistics().countUpload();
    closeUpload(data);
    runEventScript(data.uploadFailure.empty() ? "upload completed" : "upload failed", &data);
}

void uploadEvent(TsrvEvent event, TconnData& data) {
    switch (event) {
    case evUploadFileBegin:
        uploadFileBegin(data);
        break;
    case evUploadFileData:
        uploadFileData(data);
        break;
    case evUploadFileEnd:
        uploadFileEnd(data);
        break;
    default:
        break;
    }
}

void closeUpload(TconnData& data) {
    if (data.uploadFile.is_open()) data.uploadFile.close();
    data.uploadFile.clear();
}

void abandonUpload(TconnData& data) {
    if (!data.uploadFile.is_open()) return;
    closeUpload(data);
    const Tsettings& s = settings();
    std::error_code ignored;
    if (s.deletePartialUploads)
        fs::remove(data.uploadDest, ignored);
    else if (!s.renamePartialUploads.empty())
        fs::rename(data.uploadDest, partialUploadName(data.uploadDest, s.renamePartialUploads), ignored);
}

std::string numberedUploadPath(const std::string& folder, std::string_view name) {
    size_t dot = name.rfind('.');
    // A leading dot starts a hidden file's name, not an extension.
    if (dot == 0 || dot == std::string_view::npos) dot = name.size();
    std::string_view base = name.substr(0, dot), ext = name.substr(dot);
    for (int n = 1;; ++n) {
        std::string path =
            joinPath(folder, std::string(base) + " (" + std::to_string(n) + ")" + std::string(ext));
        if (!pathExists(path)) return path;
    }
}

std::string partialUploadName(const std::string& dest, std::string_view rename) {
    constexpr std::string_view token = "%name%";
    if (findIgnoringCase(rename, token) == std::string_view::npos) return dest + std::string(rename);
    std::string name = fileNamePart(dest), out = folderOfPath(dest);
    size_t from = 0;
    for (size_t at; (at = findIgnoringCase(rename, token, from)) != std::string_view::npos;
         from = at + token.size())
        out.append(rename.substr(from, at - from)).append(name);
    out.append(rename.substr(from));
    return out;
}

bool uploadNameAllowed(std::string_view name, std::string_view filter) {
    // "." names the folder itself: the name check lets it through, as it does not climb out.
    if (name == "." || sameIgnoringCase(name, "kiv.diff.tpl") || !validFileName(name)) return false;
    return fileMaskMatch(filter.empty() ? std::string_view(defaultUploadFilter) : filter, name);
}

void installUploadHooks(Tpolicing& policing) {
    dispatchHooks().uploadEvent = uploadEvent;
    policing.hooks.abandonUpload = abandonUpload;
}

} // namespace kiv
