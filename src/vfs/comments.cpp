/*
 * Reads, stores and drops the comments kept in text files beside disk items. A folder's comment
 * lines are parsed into a TlistingComments, with masks kept apart from plain names, and both the
 * lookup for one node and the listing of a whole folder use that parse. Edits to the shared
 * per-folder files load the text whole, change it in memory and save it back. Folder strings are
 * joined to file names by plain appending, so they must end in "/" or be empty.
 */
#include "vfs/comments.h"

#include "options/settings.h"
#include "platform/asciiText.h"
#include "util/encodings.h"
#include "util/files.h"
#include "util/masks.h"
#include "vfs/descriptIon.h"
#include "vfs/file.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <map>

namespace kiv {

namespace {

bool pathExists(const std::string& path) {
    std::error_code ec;
    // The error_code overload makes a failed check count as "not there" instead of throwing.
    return std::filesystem::exists(path, ec);
}

bool isMaskName(std::string_view name) {
    return name.find_first_of("?*") != std::string_view::npos;
}

std::string nameOfPath(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string withTrailingSlash(std::string folder) {
    // An empty folder stays empty, so paths built from it remain relative instead of starting at
    // "/".
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Calls `line(begin, contentEnd, next)` for every line of `text` until it returns false.
template <typename Tvisit> void forEachLine(std::string_view text, Tvisit line) {
    // Offsets are handed out instead of line text so that a caller can cut the original around a
    // line. For "a=1\r\nb=2" the calls are (0, 3, 5) and (5, 8, 8): a last line without a break
    // ends at the text's end.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t lf = text.find('\n', at);
        const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        // The test against `at` keeps a blank line from taking a "\r" that lies before its own
        // start.
        if (end > at && text[end - 1] == '\r') --end;
        if (!line(at, end, next)) return;
        at = next;
    }
}

// A disk item's comment from the files of its folder; "" when none.
std::string folderComment(const std::string& folder, const std::string& name) {
    const Tsettings& s = settings();
    TlistingComments comments;
    addCommentLines(loadFile(folder + std::string(commentsFileName)), comments);
    // Only this source needs unescaping here; descriptionOf below already returns plain text.
    std::string found = unescapeNewLines(comments.commentFor(name));
    if (found.empty() && s.supportDescriptIon)
        found = descriptionOf(loadFile(descriptIonOf(folder)), name, s.oemDescriptIon);
    return found;
}

bool mayHaveDiskComment(const Tfile& node) {
    // Without a resource, the paths built from it would name files in the working directory.
    return !node.isLink() && !node.resource.empty();
}

} // namespace

bool isDescribingFile(std::string_view name) {
    const Tsettings& s = settings();
    const auto hasExtension = [&](std::string_view extension) {
        // The strict comparison demands something before the extension, so a file named just
        // ".comment" does not match.
        return name.size() > extension.size() &&
               sameIgnoringCase(name.substr(name.size() - extension.size()), extension);
    };
    return name == commentsFileName || (s.loadSingleCommentFiles && hasExtension(".comment")) ||
           (s.supportDescriptIon && sameIgnoringCase(name, descriptIonName)) ||
           (s.enableFingerprints && hasExtension(".md5"));
}

std::string commentFileOf(const std::string& path) {
    return path + ".comment";
}

std::string folderOfPath(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string descriptIonOf(const std::string& folder) {
    const std::string exact = folder + std::string(descriptIonName);
    // Trying the exact name first spares the directory read in the common case.
    if (pathExists(exact)) return exact;
    // A plain directory read: a big folder without the file is read whole, and building a path
    // object per entry would cost more than the read.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return exact;
    // With no match the exact name is returned, so a caller that then saves creates the file under
    // that spelling.
    std::string found = exact;
    while (const dirent* entry = ::readdir(dir))
        if (sameIgnoringCase(entry->d_name, descriptIonName)) {
            found = folder + entry->d_name;
            break;
        }
    ::closedir(dir);
    return found;
}

std::string TlistingComments::commentFor(std::string_view name) const {
    for (const auto& [n, comment] : byName)
        if (sameIgnoringCase(n, name)) return comment;
    // Masks are tried only after every name has failed, wherever they stand in the file: with
    // "*.txt=a" before "x.txt=b", x.txt gets "b". A name line with an empty comment also ends the
    // search, before any mask.
    for (const auto& [mask, comment] : byMask)
        if (fileMaskMatch(mask, name)) return comment;
    return {};
}

void addCommentLines(std::string_view text, TlistingComments& into) {
    forEachLine(text, [&](std::size_t begin, std::size_t end, std::size_t) {
        const std::string_view line = text.substr(begin, end - begin);
        const auto eq = line.find('=');
        // Lines without "=" or with nothing before it are skipped, and true keeps the walk going.
        // The split is at the first "=", so "a=b=c" gives name "a" and comment "b=c".
        if (eq == std::string_view::npos || eq == 0) return true;
        const std::string_view name = line.substr(0, eq);
        (isMaskName(name) ? into.byMask : into.byName).emplace_back(name, line.substr(eq + 1));
        return true;
    });
}

TlistingComments listingComments(const std::string& folderPath, const std::string& descriptIon) {
    const Tsettings& s = settings();
    const std::string folder = withTrailingSlash(folderPath);
    TlistingComments comments;
    // This file goes in first because commentFor takes the first match, so its line wins over a
    // descript.ion entry of the same name. A plain name from descript.ion still goes before a mask
    // from here.
    addCommentLines(loadFile(folder + std::string(commentsFileName)), comments);
    if (s.supportDescriptIon && !descriptIon.empty())
        for (auto& [name, description] : descriptionEntries(loadFile(descriptIon), s.oemDescriptIon))
            (isMaskName(name) ? comments.byMask : comments.byName)
                .emplace_back(std::move(name), std::move(description));
    return comments;
}

TlistingComments listingComments(const std::string& folderPath) {
    // The slash is added before the search because descriptIonOf appends the file name directly to
    // the folder.
    return listingComments(folderPath, descriptIonOf(withTrailingSlash(folderPath)));
}

std::string getComment(const Tfile& node, bool skipCommentsFile, TtextProtector protect) {
    std::string comment = node.comment;
    // With commentFinal set, an empty comment is itself the answer and the disk is not read.
    if (comment.empty() && !node.commentFinal && mayHaveDiskComment(node)) {
        if (settings().loadSingleCommentFiles) comment = loadFile(commentFileOf(node.resource));
        if (comment.empty() && !skipCommentsFile)
            comment = folderComment(folderOfPath(node.resource), node.name);
    }
    // The node's own comment and those from disk leave through this one call, so none skips
    // `protect`.
    return protect(comment);
}

void setComment(Tfile& node, const std::string& text) {
    if (!node.isTemp()) {
        node.comment = text;
        return;
    }
    // What a listing found is no longer the whole answer once the files change.
    node.commentFinal = false;
    const std::string commentFile = commentFileOf(node.resource);
    // An existing comment file takes the text as it is, unescaped, since the whole file is the
    // comment.
    if (pathExists(commentFile)) {
        saveFile(commentFile, text);
        return;
    }
    const Tsettings& s = settings();
    const std::string folder = folderOfPath(node.resource);
    const std::string name = nameOfPath(node.resource);
    const std::string commentsFile = folder + std::string(commentsFileName);
    const std::string descriptIon = descriptIonOf(folder);
    if (!s.supportDescriptIon || (pathExists(commentsFile) && !pathExists(descriptIon)))
        saveFile(commentsFile, setKeyInText(loadFile(commentsFile), name, escapeNewLines(text)));
    // The text goes in unescaped because setDescription does its own escaping and adds a marker
    // when that changed something.
    if (s.supportDescriptIon)
        saveFile(descriptIon, setDescription(loadFile(descriptIon), name, text, s.oemDescriptIon));
}

std::string removeCommentLine(std::string_view text, std::string_view name, bool& removed) {
    removed = false;
    std::string out;
    forEachLine(text, [&](std::size_t begin, std::size_t end, std::size_t next) {
        const std::string_view line = text.substr(begin, end - begin);
        // The length test keeps the index in range, and requiring "=" right after the name stops
        // "a" from matching "ab=1".
        if (line.size() > name.size() && line[name.size()] == '=' &&
            sameIgnoringCase(line.substr(0, name.size()), name)) {
            // Cutting from `begin` to `next` takes the line break along: removing "A" from
            // "a=1\r\nb=2\r\n" leaves "b=2\r\n".
            out = std::string(text.substr(0, begin)).append(text.substr(next));
            removed = true;
            return false;
        }
        return true;
    });
    return removed ? out : std::string(text);
}

void removeComments(TstringList paths) {
    const Tsettings& s = settings();
    std::map<std::string, TstringList> byFolder;
    std::sort(paths.begin(), paths.end());
    // Grouping by folder means each shared file is loaded once and saved at most once, however
    // many of its items go: "/d/a", "/d/b" and "/e/c" make two groups.
    for (const std::string& path : paths)
        byFolder[folderOfPath(path)].push_back(nameOfPath(path));
    for (const auto& [folder, names] : byFolder) {
        const std::string commentsFile = folder + std::string(commentsFileName);
        std::string comments = loadFile(commentsFile);
        bool changed = false;
        for (const std::string& name : names) {
            bool removed;
            // The view passed in points into `comments` itself; this works because the result is
            // built as a new string before the assignment replaces the old one.
            comments = removeCommentLine(comments, name, removed);
            changed |= removed;
        }
        if (changed) saveFile(commentsFile, comments);
        const std::string descriptIon = descriptIonOf(folder);
        if (!s.supportDescriptIon || !pathExists(descriptIon)) continue;
        std::string descriptions = loadFile(descriptIon);
        // Reset so that a line removed from the first file does not cause a needless save of this
        // one.
        changed = false;
        for (const std::string& name : names) {
            bool removed;
            descriptions = removeDescription(descriptions, name, s.oemDescriptIon, removed);
            changed |= removed;
        }
        if (changed) saveFile(descriptIon, descriptions);
    }
}

} // namespace kiv
