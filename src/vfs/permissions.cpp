/*
 * Decides what a request may do by walking from a node towards the root and letting the nearest
 * node with something to say settle it, whether it grants or refuses. A password is checked
 * against the account list first, then the account found is matched with the node's names,
 * directly or through accountRecursive. Reading is open to anonymous requests when no node
 * restricts it, while deleting and uploading need a list that grants them. The grants functions go
 * the other way, from one account to the nodes whose own lists let it in.
 */
#include "vfs/permissions.h"

#include "util/stringLists.h"
#include "util/textOps.h"
#include "vfs/tree.h"

namespace kiv {

namespace {

bool holds(const TstringList& list, std::string_view name) {
    return findInList(list, name) >= 0;
}

// The list of `n` for the action when it takes part in the decision: not empty and, for
// uploads, on a real folder (upload lists of virtual folders are passed over).
const TstringList* countingList(const Tfile& n, Taction action) {
    const TstringList& list = n.accounts[action];
    // Null makes accountAllowed ask the parent and grantsOf go on to the next action.
    if (list.empty() || (action == actUpload && !n.isRealFolder())) return nullptr;
    return &list;
}

// The user account named by the credentials when the password is its own.
const Taccount* provenAccount(std::string_view user, std::string_view pwd, const TaccountList& list) {
    const Taccount* a = findAccount(user, false, list);
    return a && a->pwd == pwd ? a : nullptr;
}

bool grantedBy(const TstringList& names, const Taccount* a, const TaccountList& list) {
    if (!a || !a->enabled) return false;
    return holds(names, anyAccountName) || accountRecursive(a, namedIn(names), list);
}

// The names a node gives for the action, as accountsFor counts them.
TstringList namesOf(const Tfile& n, Taction action, bool includeSpecial) {
    TstringList result;
    if (action != actUpload || n.isRealFolder())
        for (auto& e : n.accounts[action]) {
            if (e.empty()) continue;
            // Names that fail the test are dropped, so a list of unknown names alone can count as
            // empty, and accountsFor then moves on to the parent.
            bool keep =
                includeSpecial ? e[0] == '@' || findAccount(e, true) : findAccount(e, false) != nullptr;
            if (keep) result.push_back(e);
        }
    if (action == actAccess && !n.user.empty()) addUnique(result, n.user);
    return result;
}

void collectGrants(const TtreeNode& position, const Taccount& account, const TaccountList& list,
                   TstringList& out) {
    TstringList grants = grantsOf(position.file(), account, list);
    if (!grants.empty()) out.push_back(position.caption() + " [" + joinList(grants, ", ") + "]");
    for (auto& kid : position.children())
        collectGrants(*kid, account, list, out);
}

} // namespace

TstringList Tfile::accountsFor(Taction action, bool includeSpecial, bool* inherited) const {
    for (const Tfile* n = this; n; n = n->parent()) {
        TstringList names = namesOf(*n, action, includeSpecial);
        if (names.empty()) continue;
        if (inherited) *inherited = n != this;
        return names;
    }
    if (inherited) *inherited = false;
    return {};
}

bool accessFor(const Tfile& node, std::string_view user, std::string_view pwd, const TaccountList& list) {
    // Comes before any name is looked at, so no credentials open a file whose download is
    // forbidden.
    if (node.isFile() && node.isDownloadForbidden()) return false;
    for (const Tfile* n = &node; n; n = n->parent()) {
        const TstringList& names = n->accounts[actAccess];
        if (user.empty() && holds(names, anonymousName)) return true;
        bool ownUser = !n->user.empty();
        // The node's own user name and password let a request in even when the node's list would
        // refuse it.
        if (ownUser && sameIgnoringCase(n->user, user) && n->pwd == pwd) return true;
        // A non-empty list ends the walk either way: with "staff" on a folder and the anyone name
        // on its parent, a user outside staff is refused at the folder.
        if (!names.empty())
            return holds(names, anyoneName) || grantedBy(names, provenAccount(user, pwd, list), list);
        // An own user name without a list refuses everyone else here, so the parents are not
        // asked.
        if (ownUser) return false;
    }
    if (user.empty()) return true;
    // A name that is no account is refused by the login check, not here.
    const Taccount* a = findAccount(user, false, list);
    return !a || a->enabled;
}

bool accountAllowed(Taction action, const Tcredentials& who, const Tfile* node, const TaccountList& list) {
    if (node && node->isTemp()) node = node->parent();
    if (!node || (action == actUpload && !node->isRealFolder())) return false;
    for (const Tfile* n = node; n; n = n->parent()) {
        const TstringList* names = countingList(*n, action);
        if (!names) continue;
        if (holds(*names, anyoneName)) return true;
        if (who.user.empty() && holds(*names, anonymousName)) return true;
        return grantedBy(*names, provenAccount(who.user, who.pwd, list), list);
    }
    // Unlike reading, an action that no list on the way up mentions is refused.
    return false;
}

void setNodeAccounts(Tfile& node, Taction action, TstringList names) {
    std::erase(names, std::string());
    removeDuplicates(names);
    sortIgnoringCase(names);
    // The list must be stored before updateUploadFolders runs, since that reads it back from the
    // node.
    node.accounts[action] = std::move(names);
    if (action == actUpload) updateUploadFolders(node);
}

TstringList grantsOf(const Tfile& node, const Taccount& account, const TaccountList& list) {
    TstringList grants;
    for (std::size_t i = 0; i < actionCount; ++i) {
        auto action = Taction(i);
        const TstringList* names = countingList(node, action);
        if (!names) continue;
        std::string what = actionName(action);
        // The any-account name counts here only for accounts that are not groups; a group has to
        // be named itself.
        if (holds(*names, account.user) || (!account.group && holds(*names, anyAccountName))) {
            grants.push_back(what);
            continue;
        }
        // Shown for disabled accounts too: the page tells what the lists say about them.
        Taccount asEnabled = account;
        asEnabled.enabled = true;
        if (const Taccount* via = accountRecursive(&asEnabled, namedIn(*names), list))
            grants.push_back(what + " via " + via->user);
    }
    return grants;
}

TstringList nodesGranting(const Taccount& account, const TaccountList& list) {
    TstringList out;
    collectGrants(*rootNode(), account, list, out);
    return out;
}

} // namespace kiv
