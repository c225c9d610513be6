#include "vfs/urls.h"

#include "httpserver/textFunctions.h"
#include "options/settings.h"
#include "util/masks.h"
#include "util/stringLists.h"
#include "util/textOps.h"
#include "vfs/folderRead.h"
#include "vfs/tree.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace kiv {

namespace fs = std::filesystem;

namespace {

bool existsOnDisk(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Hidden entries are those whose name starts with "."; inside a hidden folder everything is
// hidden too, or a folder left out of listings would still hand out its content.
bool hasHiddenComponent(std::string_view rest) {
    return rest.starts_with('.') || rest.find("/.") != std::string_view::npos;
}

std::string slashEnded(const std::string& folder) {
    return !folder.empty() && folder.back() == '/' ? folder : folder + '/';
}

// The part of a temporary node's resource below the real folder it was found in.
std::string belowRealFolder(const Tfile& temp) {
    const Tfile* folder = temp.parent();
    if (!folder) return temp.name;
    std::string prefix = slashEnded(folder->resource);
    return temp.resource.compare(0, prefix.size(), prefix) == 0 ? temp.resource.substr(prefix.size())
                                                                : temp.name;
}

// One pass of "//" -> "/", then one leading and one trailing "/" dropped.
std::string normalisedPath(std::string_view path) {
    std::string s;
    s.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        s += path[i];
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/') ++i;
    }
    if (!s.empty() && s.front() == '/') s.erase(0, 1);
    if (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

TtreeNode* childNamed(const TtreeNode& position, std::string_view segment) {
    // The system code page is UTF-8, so the segment read as UTF-8 is the segment itself.
    for (auto& kid : position.children())
        if (sameIgnoringCase(kid->caption(), segment)) return kid.get();
    return nullptr;
}

// One part of a default-file mask. A part without wildcards covers names of its own length
// only: a folder of many files is asked for its default file on every visit, and most names
// end the test there.
struct TmaskPart {
    std::string text;
    bool literal;

    explicit TmaskPart(std::string part)
        : text(std::move(part)), literal(text.find_first_of("*?") == std::string::npos) {}
    bool covers(std::string_view name) const {
        return (!literal || name.size() == text.size()) && wildcardMatch(text, name, true);
    }
};

bool isRegularEntry(const TfolderRead& folder, TfolderRead::Tentry entry) {
    if (entry.type == DT_REG) return true;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
    struct stat st;
    return folder.stat(entry.name.data(), st) && S_ISREG(st.st_mode);
}

// Of the regular files of `folder`, the first in name order that the earliest part able to
// cover any of them covers.
std::optional<std::string> firstCoveredFile(const TfolderRead& folder, const std::vector<TmaskPart>& parts) {
    std::size_t bestPart = parts.size();
    std::string_view best;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        const TfolderRead::Tentry entry = folder[i];
        std::size_t part = 0;
        while (part < parts.size() && part <= bestPart && !parts[part].covers(entry.name))
            ++part;
        if (part > bestPart || part == parts.size()) continue;
        if ((part < bestPart || entry.name < best) && isRegularEntry(folder, entry)) {
            bestPart = part;
            best = entry.name;
        }
    }
    if (bestPart == parts.size()) return std::nullopt;
    return std::string(best);
}

void requirePosition(const Tfile& node) {
    if (!node.treeNode) throw std::logic_error("node can't be NIL");
}

std::unique_ptr<Tfile> placedIn(const Tfile& folder, std::unique_ptr<Tfile> temp) {
    if (folder.has(nfDontLog)) temp->flags |= nfDontLog;
    if (!folder.has(nfBrowsable)) temp->setFlags(nfBrowsable, false);
    temp->treeNode = folder.treeNode;
    return temp;
}

} // namespace

TurlEnvironment& urlEnvironment() {
    static TurlEnvironment env{[] { return settings().port; }, [] { return settings().ip; }};
    return env;
}

std::string encodeName(std::string_view text, bool fullEncode) {
    // Converting from the system code page to UTF-8 is the identity here.
    const Tsettings& s = settings();
    // These URLs land in attribute values of pages, where a bare "&" opens a character
    // reference ("a&copy.txt" would be followed with a copyright sign in it). Encoded, it means
    // the same to us.
    std::string url = urlEncode(text, s.encodeNonAscii, fullEncode || s.encodeSpaces, false);
    // A backslash is a letter of a name here, but browsers read it as "/" in a URL: a link to
    // "a\b.txt" would lead to a folder "a". Encoded, both mean the name.
    for (std::size_t at = url.find_first_of("&\\"); at != std::string::npos;
         at = url.find_first_of("&\\", at + 3))
        url.replace(at, 1, url[at] == '&' ? "%26" : "%5C");
    return url;
}

std::string Tfile::url(bool fullEncode) const {
    requirePosition(*this);
    if (isLink()) return relativeURL(fullEncode);
    if (isRoot()) return "/";
    std::string u = "/" + encodeName(pathTill(nullptr, '/'), fullEncode);
    if (isFolder()) u += '/';
    return u;
}

std::string Tfile::relativeURL(bool fullEncode) const {
    if (isLink()) return replacePairs(resource, {{"%ip%", urlEnvironment().address()}});
    if (isRoot()) return {};
    return encodeName(name, fullEncode) + (isFolder() ? "/" : "");
}

std::string Tfile::fullURL(const std::string& credentials, const std::string& host) const {
    std::string u = url(false);
    if (isLink()) return u;
    const TurlEnvironment& env = urlEnvironment();
    std::string port = env.port();
    if (!port.empty() && port != "80" && host.find(':') == std::string::npos &&
        !settings().dontIncludePortInUrl)
        u = ":" + port + u;
    std::string h = host.empty() ? env.address() : host;
    std::string result = settings().httpsUrl ? "https://" : "http://";
    if (!credentials.empty()) result += credentials + "@";
    return result + h + u;
}

std::string Tfile::parentURL() const {
    std::string u = url(true);
    long i = long(u.size()) - 2;
    while (i >= 1 && u[std::size_t(i)] != '/')
        --i;
    return u.substr(0, std::size_t(std::max(i, 0L)) + 1);
}

std::string Tfile::pathTill(const Tfile* ancestor, char delimiter) const {
    if (this == ancestor || (!ancestor && isRoot())) return {};
    std::string result = name;
    const Tfile* p = parent();
    if (isTemp()) {
        result = belowRealFolder(*this);
        std::replace(result.begin(), result.end(), '/', delimiter);
    }
    for (; p && p != ancestor && !p->isRoot(); p = p->parent())
        result = p->name + delimiter + result;
    return result;
}

std::string Tfile::folderPath() const {
    std::string path;
    for (const Tfile* p = parent(); p && !p->isRoot(); p = p->parent())
        path = p->name + "/" + path;
    path = "/" + path;
    if (isTemp()) {
        std::string below = belowRealFolder(*this);
        auto slash = below.rfind('/');
        if (slash != std::string::npos) path += below.substr(0, slash + 1);
    }
    return path;
}

std::unique_ptr<Tfile> findInRealFolder(std::string_view rest, const Tfile& folder,
                                        std::optional<TfileFacts>* seen) {
    // A folder without a disk path would turn the rest into an absolute path.
    if (isDangerousPath(rest) || folder.resource.empty() || rest.find('\0') != std::string_view::npos)
        return nullptr;
    if (!settings().listHiddenFiles && hasHiddenComponent(rest)) return nullptr;
    std::string path;
    path.reserve(folder.resource.size() + 1 + rest.size());
    path.append(folder.resource);
    if (path.back() != '/') path += '/';
    path.append(rest);
    // One look at the disk tells both whether the entry exists and whether it is a folder.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    if (seen) *seen = TfileFacts::of(st);
    return placedIn(folder, createTempOfKind(std::move(path), S_ISDIR(st.st_mode)));
}

std::unique_ptr<Tfile> tempNodeIn(const Tfile& folder, const std::string& path) {
    return placedIn(folder, createTemp(path));
}

std::unique_ptr<Tfile> tempNodeIn(const Tfile& folder, const std::string& path, const TentryFacts& facts) {
    return placedIn(folder, createTemp(path, facts));
}

TnodeHandle nodeFromURL(std::string_view path, Tfile* base, std::optional<TfileFacts>* seen) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return {};
    if (!base) base = &vfs().root();
    std::string rest = normalisedPath(path);
    if (base->isTemp()) return TnodeHandle(findInRealFolder(rest, *base, seen));
    TtreeNode* current = base->treeNode;
    if (!current) return {};
    std::string_view left = rest;
    while (!left.empty()) {
        auto slash = left.find('/');
        std::string_view segment = left.substr(0, slash);
        if (segment.empty()) return {};
        TtreeNode* found = childNamed(*current, segment);
        if (!found) {
            const Tfile& here = current->file();
            return here.isRealFolder() ? TnodeHandle(findInRealFolder(left, here, seen)) : TnodeHandle();
        }
        current = found;
        left = slash == std::string_view::npos ? std::string_view() : left.substr(slash + 1);
        if (slash != std::string_view::npos && left.empty()) return {};
    }
    return TnodeHandle(&current->file());
}

TnodeHandle defaultFile(const Tfile& folder, TfolderRead* keepRead) {
    std::string mask = folder.recursiveDefaultFileMask();
    if (mask.empty()) return {};
    if (!folder.isTemp() && folder.treeNode)
        for (auto& kid : folder.treeNode->children()) {
            Tfile& f = kid->file();
            if (f.isFile() && fileMaskMatch(mask, f.name) && existsOnDisk(f.resource)) return TnodeHandle(&f);
        }
    if (!folder.isRealFolder() || folder.resource.empty()) return {};
    std::vector<TmaskPart> parts;
    for (auto& part : splitList(mask, ";"))
        if (!part.empty()) parts.emplace_back(std::move(part));
    TfolderRead ownRead;
    TfolderRead& read = keepRead ? *keepRead : ownRead;
    if (!read.read(folder.resource)) return {};
    const std::optional<std::string> name = firstCoveredFile(read, parts);
    if (!name) return {};
    auto temp = createTemp(slashEnded(folder.resource) + *name);
    temp->treeNode = folder.treeNode;
    return TnodeHandle(std::move(temp));
}

} // namespace kiv
