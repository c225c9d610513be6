// Commands on the VFS: adding folders, changing node properties, questions about the context
// (`get`) and the way back to the root (`breadcrumbs`). Changes take effect for the next request
// and mark the tree modified; saving it is left to `save vfs` or the owner.

#include "handling/connData.h"
#include "httpserver/httpConn.h"
#include "httpserver/textFunctions.h"
#include "options/settings.h"
#include "scripting/commandsFiles.h"
#include "scripting/parserLib.h"
#include "scripting/symbols.h"
#include "scripting/templates.h"
#include "util/encodings.h"
#include "util/masks.h"
#include "util/ownerInterface.h"
#include "util/stringLists.h"
#include "util/textOps.h"
#include "vfs/additions.h"
#include "vfs/comments.h"
#include "vfs/tree.h"
#include "vfs/urls.h"

#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace kiv {
namespace {

// ---- add folder

TtreeNode* childPositionNamed(TtreeNode& parent, std::string_view name) {
    for (const auto& kid : parent.children())
        if (sameIgnoringCase(kid->caption(), name)) return kid.get();
    return nullptr;
}

// A tree folder (never a node found on disk), or null.
TtreeNode* treeFolderOf(Tfile* node) {
    if (!node || node->isTemp() || !node->isFolder()) return nullptr;
    return node->treeNode;
}

// Where a node named `name` goes: a VFS path chooses its parent folder (which must exist), a
// plain name goes into the context's folder or the root. Gives the parent and the last name.
std::pair<TtreeNode*, std::string> placeFor(const TmacroData& md, const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) {
        TtreeNode* context = treeFolderOf(md.folder);
        return {context ? context : rootNode(), name};
    }
    TnodeHandle parent = nodeFromURL(name.substr(0, slash + 1));
    if (name.substr(0, slash).empty()) return {rootNode(), name.substr(slash + 1)};
    return {treeFolderOf(parent.get()), name.substr(slash + 1)};
}

// The real folder's disk path: relative ones are taken in the context folder's disk folder.
std::optional<std::string> realFolderPath(const TmacroData& md, const std::string& given) {
    std::string path = given;
    if (!path.starts_with('/'))
        path = md.folder && !md.folder->resource.empty() ? md.folder->resource + "/" + given
                                                         : inCurrentDirectory(given);
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return std::nullopt;
    return fs::path(path).lexically_normal().string();
}

std::string cmdAddFolder(TmacroData& md, TmacroCall& call) {
    const std::string kind = lowerCase(call.main);
    std::unique_ptr<Tfile> node;
    std::string name;
    if (kind == "real") {
        const std::optional<std::string> path = realFolderPath(md, call.par(1));
        if (!path) return {};
        node = createFile(*path);
        if (!node->isFolder()) return {};
        const std::string given = call.par(2, {}, true, "");
        name = validFilePath(given) ? given : node->name;
    } else if (kind == "virtual") {
        name = call.par(1);
        if (!validFilePath(name)) return {};
        node = createVirtualFolder(name);
    } else {
        throw EmacroError(msgIllegal);
    }
    auto [parent, last] = placeFor(md, name);
    if (!parent || last.empty() || !validNodeName(*node, last)) return {};
    node->setName(last);
    if (TtreeNode* existing = childPositionNamed(*parent, last)) {
        if (!isTrue(call.parEx("overwrite").value_or("1"))) return {};
        if (existing->file().isLocked() || !deleteNode(existing)) return {};
    }
    return successResult(addToTreeWithUI(std::move(node), parent, true) != nullptr);
}

// ---- set item

const std::pair<const char*, TfileFlag> treeFlags[] = {
    {"hide", nfHidden}, {"hide tree", nfHiddenTree}, {"no log", nfDontLog}};
const std::pair<const char*, Taction> actions[] = {
    {"access", actAccess}, {"delete", actDelete}, {"upload", actUpload}};

// The names of a ";" list that may stand in an account list: special names and existing
// accounts, without duplicates.
TstringList knownAccountNames(std::string_view text) {
    TstringList names;
    for (const std::string& part : splitList(text, ";")) {
        std::string name(trimBlanks(part));
        if (name.empty() || !(name.starts_with('@') || findAccount(name, true))) continue;
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return sameIgnoringCase(n, name); }))
            names.push_back(std::move(name));
    }
    return names;
}

void setAccountLists(Tfile& node, const TmacroCall& call) {
    for (const auto& [word, action] : actions) {
        TstringList list = node.accounts[action];
        bool changed = false;
        if (auto value = call.parEx(word)) {
            list = knownAccountNames(*value);
            changed = true;
        }
        if (auto value = call.parEx(std::string("add ") + word)) {
            for (const std::string& name : knownAccountNames(*value))
                if (findInList(list, name) < 0) list.push_back(name);
            changed = true;
        }
        if (auto value = call.parEx(std::string("remove ") + word)) {
            for (const std::string& name : knownAccountNames(*value))
                removeValue(list, name);
            changed = true;
        }
        if (changed) setNodeAccounts(node, action, std::move(list));
    }
}

std::string cmdSetItem(TmacroData&, TmacroCall& call) {
    TnodeHandle node = nodeFromURL(call.main);
    if (!node) return {};
    if (auto comment = call.parEx("comment")) setComment(*node, dequote(*comment));
    if (node->isTemp()) return {};
    for (const auto& [word, flag] : treeFlags)
        if (auto value = call.parEx(word)) node->setFlags(flag, isTrue(*value));
    if (auto value = call.parEx("not as download")) {
        if (node->isFolder())
            node->noCountMask = *value;
        else
            node->setFlags(nfDontCountAsDownload, isTrue(*value));
    }
    setAccountLists(*node, call);
    vfs().modified = true;
    owner().vfsChanged(node.get());
    return {};
}

// ---- get

// The URL with its query changed by `changes`: name=value replaces (an empty value removes) the
// item of that name or is added; a bare item is added unless present.
std::string changedQuery(const std::string& url, const std::vector<std::string>& changes) {
    const std::size_t question = url.find('?');
    const std::string path = url.substr(0, question);
    TstringList items = question == std::string::npos
                            ? TstringList()
                            : splitList(std::string_view(url).substr(question + 1), "&");
    for (const std::string& change : changes) {
        const std::string c(trimBlanks(change));
        if (c.empty()) continue;
        const std::size_t eq = c.find('=');
        if (eq == std::string::npos) {
            if (findInList(items, c) < 0) items.push_back(c);
            continue;
        }
        const std::string key = c.substr(0, eq + 1);
        const bool remove = eq + 1 == c.size();
        auto found = std::find_if(items.begin(), items.end(),
                                  [&](const std::string& i) { return i.starts_with(key); });
        if (found == items.end()) {
            items.push_back(c);
        } else {
            *found = remove ? std::string() : c;
        }
    }
    std::erase(items, std::string());
    return items.empty() ? path : path + "?" + joinList(items, "&");
}

// The URL as a client sent it may hold anything; the characters that could end an attribute or
// open a tag become entities, while "&" stays, so the query reads as the URL it is.
std::string markupFree(std::string_view url) {
    std::string out;
    for (char c : url) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A "%" the client sent that starts no escape ("%user%") is written as one ("%25"): the URL
// means the same, and the page it goes into cannot read it as a symbol.
std::string strayPercentsEscaped(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        const bool startsEscape = i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
                                  std::isxdigit(static_cast<unsigned char>(url[i + 2]));
        out += url[i] == '%' && !startsEscape ? std::string_view("%25") : url.substr(i, 1);
    }
    return out;
}

std::string requestURL(const TmacroData& md) {
    const TconnData& data = needConnection(md);
    if (!data.conn) throw EmacroError(msgCannotBeUsedHere);
    return data.conn->request.url;
}

Tfile& needFolder(const TmacroData& md) {
    if (!md.folder) throw EmacroError(msgCannotBeUsedHere);
    return *md.folder;
}

Tfile& needItem(const TmacroData& md) {
    if (!md.item) throw EmacroError(msgCannotBeUsedHere);
    return *md.item;
}

std::string getValue(TmacroData& md, TmacroCall& call) {
    const std::string& what = call.main;
    if (what == "can recur") return truthResult(settings().recursiveListing);
    if (what == "can upload" || what == "can delete") {
        needConnection(md);
        return truthResult(accountAllowed(what == "can upload" ? actUpload : actDelete,
                                          requestCredentials(md), &needFolder(md)));
    }
    if (what == "can archive")
        return truthResult(md.folder ? md.folder->hasRecursive(nfArchivable) : md.archiveAvailable);
    if (what == "can archive item") return truthResult(needItem(md).hasRecursive(nfArchivable));
    if (what == "can access") return truthResult(accessFor(needItem(md), requestCredentials(md)));
    if (what == "is new") return truthResult(needItem(md).isNew());
    if (what == "url") {
        const std::vector<std::string> changes(call.params.begin() + 1, call.params.end());
        return escapeMarkers(markupFree(strayPercentsEscaped(changedQuery(requestURL(md), changes))));
    }
    if (what == "stop spiders") return truthResult(settings().stopSpiders);
    if (what == "agent") return outsideText(needConnection(md).agent);
    if (what == "tpl file") return templateFile();
    if (what == "external address")
        return externalAddressSource() ? externalAddressSource()() : std::string();
    if (what == "accounts") {
        const std::string which = call.par(1, {}, true, "");
        return joinList(accountNames(which != "groups", which != "users"), ";");
    }
    throw EmacroError(msgIllegal);
}

std::string cmdGet(TmacroData& md, TmacroCall& call) {
    try {
        return getValue(md, call);
    } catch (const EmacroError& e) {
        if (std::string_view(e.what()) == msgIllegal) throw;
        throw EmacroError(msgCannotBeUsedHere);
    } catch (...) {
        throw EmacroError(msgCannotBeUsedHere);
    }
}

// ---- breadcrumbs

// The URL of the folder the breadcrumbs lead to, ending with "/".
std::string breadcrumbFolderURL(const TmacroData& md) {
    if (md.item && md.item->treeNode) return md.item->parentURL();
    if (md.folder && md.folder->treeNode) return md.folder->url();
    throw EmacroError(msgCannotBeUsedHere);
}

std::string cmdBreadcrumbs(TmacroData& md, TmacroCall& call) {
    // "/a/b/" gives "", "a" and "b": the root comes first.
    const TstringList pieces = splitList(breadcrumbFolderURL(md), "/");
    const std::string pattern = dequote(call.params[0]);
    const std::int64_t from = readInteger(call.parEx("from").value_or("0")).value_or(0);
    const bool utf8 = md.tpl && md.tpl->isUtf8();
    std::string out, accumulated;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (static_cast<std::int64_t>(i) < from) continue;
        accumulated += pieces[i] + "/";
        const std::string name = forTemplate(md, urlDecode(pieces[i], utf8));
        // The name comes from outside, so it is put in last, where nothing scans it again.
        out += replacePairs(pattern, {{"%bread-idx%", std::to_string(i)},
                                      {"%bread-url%", escapeMarkers(accumulated)},
                                      {"%bread-name%", outsideText(name)}});
    }
    return out;
}

const TmacroCommand vfsCommandList[] = {
    {"add folder", 2, cmdAddFolder},
    {"set item", 1, cmdSetItem},
    {"get", 1, cmdGet},
    {"breadcrumbs", 1, cmdBreadcrumbs},
};

} // namespace

const TmacroCommandTable vfsCommands = vfsCommandList;

} // namespace kiv
