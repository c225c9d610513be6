/*
 * Creates, renames and links accounts, and sets or clears the credentials of tree nodes. Account
 * editing runs on a copy: `beginAccountsEditing` notes each name in `wasUser`, the editing
 * functions change the copy, and `applyAccountsEditing` installs it. `updateAccountReferences`
 * then turns the differences between `wasUser` and `user` into a rename map and walks the tree
 * with it. The node credential functions act on the tree at once and keep `usersInVFS()` in step
 * with it.
 */
#include "vfs/accountDialogs.h"

#include "httpserver/textFunctions.h"
#include "util/files.h"
#include "util/masks.h"
#include "util/ownerInterface.h"
#include "util/textOps.h"
#include "vfs/tree.h"

#include <algorithm>
#include <map>

namespace kiv {

const char* const msgForbiddenAccountChars = "The characters below are not allowed\r/\\:?*\"<>|;&&@";

namespace {

void showError(const std::string& text) {
    messageBox(text, miError);
}

bool ownerUserPassDialog(TnewAccountEntry& entry) {
    // The owner's dialog asks for the password twice itself and gives it once.
    if (!owner().askUserPass(entry.user, entry.pwd)) return false;
    entry.pwdAgain = entry.pwd;
    return true;
}

// Another account than the one at `except` has this name (ignoring case).
bool usedByAnother(const TaccountList& list, std::string_view name, std::size_t except) {
    // Skipping `except` lets an account change just the letter case of its own name.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (i != except && sameIgnoringCase(list[i].user, name)) return true;
    return false;
}

// Applies renames and drops stale entries in one list, last entry first; true when it changed.
bool updateList(TstringList& names, const std::map<std::string, std::string>& renames) {
    bool changed = false;
    // Running backwards means an erase shifts only entries already visited. An entry is renamed at
    // most once per pass, so two accounts that swapped names are handled correctly.
    for (std::size_t i = names.size(); i-- > 0;) {
        std::string& e = names[i];
        auto it = renames.find(upperCase(e));
        // Renames are tried before the stale check, because the old name may no longer be an
        // account and the entry would be dropped instead of renamed. The check for an empty entry
        // must precede the look at `e[0]`.
        if (it != renames.end()) {
            e = it->second;
            changed = true;
        } else if (e.empty() || (e[0] != '@' && e[0] != '*' && !findAccount(e, true))) {
            names.erase(names.begin() + std::ptrdiff_t(i));
            changed = true;
        }
    }
    if (changed) {
        // A new name may sort elsewhere or equal another entry; the lists stay sorted and unique.
        removeDuplicates(names);
        sortIgnoringCase(names);
    }
    return changed;
}

} // namespace

std::string newAccountError(const TnewAccountEntry& entry) {
    if (!entry.user.empty() && !validAccountName(entry.user, false)) return msgForbiddenAccountChars;
    if (!entry.pwd.empty() && !validAccountName(entry.pwd, false)) return msgForbiddenAccountChars;
    if (!entry.pwd.empty() && entry.user.empty()) return "User is mandatory";
    // Reached with both user and password empty too, so text in the repeat field alone still gives
    // the mismatch message.
    if (entry.pwd != entry.pwdAgain) return "The two passwords you entered don't match";
    return {};
}

Taccount* newAccount(TaccountList& list, const TnewAccountDialog& dialog) {
    // When no dialog is given, the conditional makes a temporary, which the const reference keeps
    // alive until the function returns.
    const TnewAccountDialog& ask = dialog ? dialog : TnewAccountDialog(ownerUserPassDialog);
    // Declared outside the loop so that after a refusal the dialog opens again with what the owner
    // typed, trimmed.
    TnewAccountEntry entry;
    while (ask(entry)) {
        entry.user = std::string(trimBlanks(entry.user));
        entry.pwd = std::string(trimBlanks(entry.pwd));
        entry.pwdAgain = std::string(trimBlanks(entry.pwdAgain));
        std::string error = newAccountError(entry);
        if (!error.empty()) {
            showError(error);
            continue;
        }
        // `newAccountError` has already refused a password without a user, so here the password is
        // empty too and the owner simply wants no account.
        if (entry.user.empty()) return nullptr;
        if (findAccount(entry.user, false, list)) {
            showError("Username already exists");
            continue;
        }
        Taccount a;
        a.user = entry.user;
        a.pwd = entry.pwd;
        list.push_back(std::move(a));
        // This points at the element inside `list`, not at a copy, and is usable only as long as
        // that element stays in place.
        return &list.back();
    }
    return nullptr;
}

TaccountList beginAccountsEditing() {
    TaccountList copy = accountList();
    for (auto& a : copy)
        a.wasUser = a.user;
    return copy;
}

std::size_t addAccount(TaccountList& list) {
    Taccount a;
    // Names are tested against the list being edited, not the installed one, so a second new
    // account sees the first.
    a.user =
        uniqueName("new user", [&](const std::string& n) { return findAccount(n, true, list) != nullptr; });
    list.push_back(std::move(a));
    return list.size() - 1;
}

TrenameResult renameAccount(TaccountList& list, std::size_t index, std::string_view text) {
    std::string_view newName = trimBlanks(text);
    if (newName.empty() || index >= list.size()) return rnCancelled;
    if (usedByAnother(list, newName, index)) {
        showError("Username already used.");
        return rnRetry;
    }
    if (!validAccountName(newName, false)) {
        showError("Invalid username");
        return rnRetry;
    }
    // The old name is copied before being overwritten because the links are compared with it
    // below. `wasUser` is left alone, so renaming a to b and then to c reaches the tree as a to c.
    std::string old = list[index].user;
    list[index].user = std::string(newName);
    for (auto& a : list)
        for (auto& l : a.link)
            if (sameIgnoringCase(l, old)) l = std::string(newName);
    return rnRenamed;
}

bool confirmAccountDeletion() {
    return messageBox("Delete?", miQuestion, {}, bsYesNo, anNo) == anYes;
}

bool setAccountPassword(Taccount& account, std::string_view pwd) {
    if (!validAccountName(pwd, true)) {
        showError(std::string("Invalid password.\r") + msgForbiddenAccountChars);
        return false;
    }
    account.pwd = std::string(pwd);
    return true;
}

void setMemberOf(TaccountList& list, std::size_t index, std::string_view text) {
    if (index >= list.size()) return;
    TstringList names;
    for (auto& piece : splitList(trimBlanks(text), ";")) {
        // Blank pieces are dropped after trimming: " staff; ;Staff;guests" ends up as "staff" and
        // "guests".
        std::string name(trimBlanks(piece));
        if (!name.empty()) names.push_back(std::move(name));
    }
    removeDuplicates(names);
    // Unknown names must be collected before `names` is moved into the account. They are only
    // reported and do not prevent the change.
    TstringList missing;
    for (auto& n : names)
        if (!findAccount(n, true, list)) missing.push_back(n);
    list[index].link = std::move(names);
    if (!missing.empty())
        showError("Cannot find these linked usernames: " + joinList(missing, ", ") +
                  "\rThis is abnormal, but you may add them later.");
}

TstringList groupChoices(const TaccountList& list, std::size_t index) {
    TstringList groups;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (i != index && list[i].group) groups.push_back(list[i].user);
    return groups;
}

bool chooseGroups(TaccountList& list, std::size_t index) {
    if (index >= list.size()) return false;
    TstringList offered = groupChoices(list, index);
    TstringList& link = list[index].link;
    std::vector<TcheckedText> items;
    for (auto& g : offered)
        items.push_back({g, findInList(link, g) >= 0});
    if (!owner().selectFromList("Select groups", items)) return false;
    // Links that could not be offered are kept first, then the ticked groups follow. With links
    // "vip" and "staff", offers "staff" and "guests", and only "guests" ticked, the result is
    // "vip", "guests".
    TstringList chosen;
    for (auto& l : link)
        if (findInList(offered, l) < 0) chosen.push_back(l);
    for (auto& item : items)
        if (item.checked) chosen.push_back(item.text);
    link = std::move(chosen);
    return true;
}

bool setNodesCredentials(const std::vector<Tfile*>& nodes, const std::string& user, const std::string& pwd) {
    // The question comes before the first node is touched, so declining leaves the whole selection
    // as it was.
    bool anyLink = std::any_of(nodes.begin(), nodes.end(), [](const Tfile* n) { return n->isLink(); });
    if (anyLink && messageBox("Links are NOT actually protected.\rThe feature is there to be used with the "
                              "\"list protected items only...\" option.\rContinue?",
                              miWarning, {}, bsYesNo, anNo) != anYes)
        return false;
    for (Tfile* n : nodes) {
        // The old pair must be dropped while the node still holds it; after the assignments it
        // would be lost.
        usersInVFS().drop(n->user, n->pwd);
        n->user = user;
        n->pwd = pwd;
        usersInVFS().track(user, pwd);
    }
    vfs().modified = true;
    return true;
}

void resetNodesCredentials(const std::vector<Tfile*>& nodes) {
    for (Tfile* n : nodes) {
        // `drop` needs the pair that the next two lines clear.
        usersInVFS().drop(n->user, n->pwd);
        n->user.clear();
        n->pwd.clear();
    }
    vfs().modified = true;
}

void applyAccountsEditing(TaccountList edited) {
    // The new list has to be installed first, since the update reads `wasUser` from it and looks
    // names up in it to decide which entries are stale.
    accountList() = std::move(edited);
    updateAccountReferences();
}

void updateAccountReferences() {
    std::map<std::string, std::string> renames; // old name in upper case -> new name
    for (auto& a : accountList()) {
        // An empty `wasUser` marks an account with no earlier name to replace. The comparison is
        // case-sensitive, so going from "bob" to "Bob" also counts as a rename and updates the
        // spelling in the tree.
        if (!a.wasUser.empty() && a.wasUser != a.user) renames[upperCase(a.wasUser)] = a.user;
        // Applied once: a later call (after loading a file) must not rename again.
        a.wasUser.clear();
    }
    // The walk starts only once the map is complete, because a node's list may name accounts from
    // anywhere in the account list.
    vfs().root().walkTree([&](Tfile& node, bool) -> TwalkAnswers {
        for (auto& names : node.accounts)
            if (updateList(names, renames)) vfs().modified = true;
        return 0;
    });
}

} // namespace kiv
