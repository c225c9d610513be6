#include "folderTarget.h"

#include "httpserver/textFunctions.h"

#include <array>
#include <utility>

namespace kiv {
namespace {

// The path part of an absolute-form target; other targets are returned unchanged.
std::string_view pathOfTarget(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (startsWithIgnoringCase(url, scheme)) {
            std::string_view rest = url.substr(scheme.size());
            std::size_t slash = rest.find('/');
            return slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
        }
    }
    return url;
}

bool hasParentSegment(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

} // namespace

TfolderTarget folderTarget(std::string_view url) {
    std::string_view raw = pathOfTarget(url);
    raw = raw.substr(0, raw.find_first_of("?#"));
    std::string path = urlDecode(raw);
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos || hasParentSegment(path))
        return {TfolderTarget::tkBad, {}};
    std::size_t first = path.find_first_not_of('/');
    if (first == std::string::npos || path.back() == '/') return {TfolderTarget::tkNotFound, {}};
    path.erase(0, first);
    return {TfolderTarget::tkFile, std::move(path)};
}

std::string_view contentTypeFor(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> types{{
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"css", "text/css"},
        {"js", "text/javascript"},
        {"json", "application/json"},
        {"xml", "application/xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"pdf", "application/pdf"},
        {"mp3", "audio/mpeg"},
        {"ogg", "audio/ogg"},
        {"flac", "audio/flac"},
        {"wav", "audio/wav"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"mkv", "video/x-matroska"},
        {"zip", "application/zip"},
        {"gz", "application/gzip"},
        {"tar", "application/x-tar"},
        {"7z", "application/x-7z-compressed"},
    }};
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.rfind('/');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string_view ext = name.substr(dot + 1);
        for (const auto& [known, type] : types)
            if (sameIgnoringCase(ext, known)) return type;
    }
    return "application/octet-stream";
}

} // namespace kiv
