/*
 * Turns the account list to and from one line of options text, looks accounts up, and indexes the
 * per-node credentials. Each account becomes a run of "|key:value" fields ended by ";", which
 * reading splits again in the same order of separators. Passwords pass through a process-wide
 * cache of sealed forms that both reading and writing fill. installAccountOptions connects the
 * global list to the options code through two hooks, and until it has run those hooks do not reach
 * the list. Membership questions walk the links between accounts, resolving each name by lookup.
 */
#include "vfs/accounts.h"

#include "httpserver/textFunctions.h"
#include "options/optionsHooks.h"
#include "options/optionsPlaces.h"
#include "options/packedData.h"
#include "options/protectedText.h"
#include "options/settings.h"
#include "util/textOps.h"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

namespace kiv {

namespace {

const char* yesNo(bool b) {
    return b ? "yes" : "no";
}

void addField(std::string& out, const char* key, std::string_view value) {
    out += '|';
    out += key;
    out += ':';
    out += value;
}

// Passwords leave the options text sealed (see protectedText.h), so the file alone does not
// give them away; the field keeps its form, base64 of the name, ":" and the password part.
// Without a key file the password is written as it is, which is what older files hold anyway.
// Each sealing draws a new nonce; the sealed forms are remembered so that writing the same
// list twice gives the same text.
// (key file, password) -> sealed form.
std::map<std::pair<std::string, std::string>, std::string>& sealedBefore() {
    static std::map<std::pair<std::string, std::string>, std::string> cache;
    return cache;
}

std::string sealedPassword(const std::string& pwd) {
    if (pwd.empty()) return pwd;
    // The key file is part of the cache key, so a switch to another key file seals the password
    // afresh instead of reusing a form the new key could not open.
    std::pair<std::string, std::string> key{optionsPlaces().keyFile(), pwd};
    auto it = sealedBefore().find(key);
    if (it != sealedBefore().end()) return it->second;
    auto sealed = protectText(pwd, key.first);
    if (!sealed) return pwd;
    return sealedBefore()[key] = *sealed;
}

// The "login" value: user name and password. A sealed password that cannot be opened (the key
// file is missing or another) leaves the account disabled rather than without a password.
void readLogin(Taccount& a, std::string_view value, std::vector<std::string>* warnings) {
    // Base64 has no ":" in its alphabet, so a value containing one must be a plain "name:password"
    // and is taken as it stands.
    std::string login = value.find(':') == std::string_view::npos ? base64Decode(value) : std::string(value);
    // The first colon divides the two parts, so a password may contain colons: "ann:a:b" gives
    // user "ann" and password "a:b". With no colon the whole text is the name and the password is
    // empty.
    auto colon = login.find(':');
    a.user = login.substr(0, colon);
    a.pwd = colon == std::string::npos ? std::string() : login.substr(colon + 1);
    if (!isProtected(a.pwd)) return;
    std::string keyFile = optionsPlaces().keyFile();
    auto plain = unprotectText(a.pwd, keyFile);
    if (plain) {
        // Remembering the form just read makes the next write repeat it, so loading and saving an
        // unchanged list leaves this password's text unchanged.
        sealedBefore()[{keyFile, *plain}] = a.pwd;
        a.pwd = *plain;
        return;
    }
    a.enabled = false;
    a.pwd.clear();
    if (warnings)
        warnings->push_back("The password of account \"" + a.user +
                            "\" could not be read back (its key is missing or different).\r"
                            "The account has been disabled; please set its password again.");
}

// Fields may come in any order. Unknown keys are ignored and absent ones keep the defaults of
// Taccount, so an account without "enabled" is enabled. Flags are true for exactly "yes" and false
// for any other value.
Taccount readAccount(std::string_view piece, std::vector<std::string>* warnings) {
    Taccount a;
    bool loginDisabled = false;
    std::string rest(piece);
    while (!rest.empty()) {
        std::string field = chop("|", rest);
        // Splitting at the first colon leaves later ones in the value: "link:a:b" has key "link"
        // and value "a:b".
        auto colon = field.find(':');
        std::string key = field.substr(0, colon);
        std::string value = colon == std::string::npos ? std::string() : field.substr(colon + 1);
        // Written accounts begin with "|", so the first field is empty and is passed over here.
        if (key.empty()) continue;
        if (key == "login") {
            readLogin(a, value, warnings);
            loginDisabled = !a.enabled;
        } else if (key == "enabled")
            a.enabled = value == "yes";
        else if (key == "no-limits")
            a.noLimits = value == "yes";
        else if (key == "group")
            a.group = value == "yes";
        else if (key == "redir")
            a.redir = value;
        else if (key == "link")
            a.link = splitList(value, ":");
        else if (key == "notes")
            a.notes = unpackData(value);
    }
    // The writer puts "enabled" after "login", so an "enabled:yes" read later would switch an
    // account with an unreadable password back on. This restores the disabled state.
    if (loginDisabled) a.enabled = false;
    return a;
}

TaccountList readAccounts(std::string_view text, std::vector<std::string>* warnings) {
    TaccountList list;
    std::string rest(text);
    while (!rest.empty()) {
        std::string piece = chop(";", rest);
        if (!piece.empty()) list.push_back(readAccount(piece, warnings));
    }
    return list;
}

} // namespace

TaccountList& accountList() {
    static TaccountList list;
    return list;
}

const Taccount* findAccount(std::string_view name, bool includeGroups, const TaccountList& list) {
    // No account answers to the empty name, so an anonymous request never becomes one.
    if (name.empty()) return nullptr;
    for (auto& a : list)
        if ((includeGroups || !a.group) && sameIgnoringCase(a.user, name)) return &a;
    return nullptr;
}

Taccount* findAccount(std::string_view name, bool includeGroups, TaccountList& list) {
    // Without as_const the call would choose this same overload and recurse forever. Casting const
    // away is valid because the element belongs to the caller's mutable list.
    return const_cast<Taccount*>(findAccount(name, includeGroups, std::as_const(list)));
}

bool hasRedirect(const Taccount& a) {
    return !a.redir.empty();
}
bool hasNoLimits(const Taccount& a) {
    return a.noLimits;
}

TaccountTest namedIn(const TstringList& names) {
    return [&names](const Taccount& a) { return findInList(names, a.user) >= 0; };
}

const Taccount* accountRecursive(const Taccount* account, const TaccountTest& test,
                                 const TaccountList& list) {
    // A disabled starting account ends the search at once, even when groups it links to are
    // enabled.
    if (!account || !account->enabled) return nullptr;
    if (test(*account)) return account;
    // Holds addresses rather than names, so links that spell one account in different case count
    // as the same. Including the start stops a cycle that leads back to it.
    std::vector<const Taccount*> examined{account};
    std::deque<std::string> queue(account->link.begin(), account->link.end());
    while (!queue.empty()) {
        const Taccount* a = findAccount(queue.front(), true, list);
        queue.pop_front();
        // A name can be queued several times through different groups; duplicates are dropped
        // here, when taken out, not when queued.
        if (!a || !a->enabled || std::find(examined.begin(), examined.end(), a) != examined.end()) continue;
        examined.push_back(a);
        if (test(*a)) return a;
        // Appending at the back gives the breadth-first order: if A links to B and C, and B to D,
        // the tests run on A, B, C, D.
        queue.insert(queue.end(), a->link.begin(), a->link.end());
    }
    return nullptr;
}

TstringList accountNames(bool users, bool groups, const TaccountList& list) {
    TstringList names;
    for (auto& a : list)
        if (a.group ? groups : users) names.push_back(a.user);
    return names;
}

// For an enabled user "ann" with no password and defaults elsewhere, the result is "|login:", the
// base64 of "ann:", then "|enabled:yes|group:no|no-limits:no;". Empty redir, link and notes are
// left out, and wasUser is not stored.
std::string accountsToText(const TaccountList& list) {
    std::string out;
    for (auto& a : list) {
        addField(out, "login", base64Encode(a.user + ":" + sealedPassword(a.pwd)));
        addField(out, "enabled", yesNo(a.enabled));
        addField(out, "group", yesNo(a.group));
        addField(out, "no-limits", yesNo(a.noLimits));
        if (!a.redir.empty()) addField(out, "redir", a.redir);
        if (!a.link.empty()) addField(out, "link", joinList(a.link, ":"));
        if (!a.notes.empty()) addField(out, "notes", packData(a.notes));
        out += ';';
    }
    return out;
}

TaccountList accountsFromText(std::string_view text) {
    return readAccounts(text, nullptr);
}

void installAccountOptions() {
    ToptionsHooks& hooks = optionsHooks();
    hooks.readAccounts = [](const std::string& value) {
        std::vector<std::string> warnings;
        accountList() = readAccounts(value, &warnings);
        return warnings;
    };
    hooks.writeAccounts = [] { return accountsToText(accountList()); };
    std::string& pending = settings().accounts;
    // Clearing the pending text after reading it keeps a repeated call from overwriting the list
    // with the old value.
    if (!pending.empty()) {
        accountList() = readAccounts(pending, nullptr);
        pending.clear();
    }
}

// Each call adds one password, even a repeated one, so calls must be paired with drop. If two
// nodes bind the same pair, dropping one still leaves a match for the other.
void TusersInVFS::track(std::string_view user, std::string_view pwd) {
    if (user.empty()) return;
    for (auto& e : entries)
        if (sameIgnoringCase(e.user, user)) {
            e.passwords.emplace_back(pwd);
            return;
        }
    entries.push_back({std::string(user), {std::string(pwd)}});
}

void TusersInVFS::drop(std::string_view user, std::string_view pwd) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!sameIgnoringCase(it->user, user)) continue;
        auto& p = it->passwords;
        auto found = std::find(p.begin(), p.end(), pwd);
        if (found != p.end()) p.erase(found);
        // Removing the entry with its last password lets empty() report true again. The erase
        // invalidates the iterator, so the loop must end right after it.
        if (p.empty()) entries.erase(it);
        return;
    }
}

bool TusersInVFS::match(std::string_view user, std::string_view pwd) const {
    for (auto& e : entries)
        if (sameIgnoringCase(e.user, user))
            return std::find(e.passwords.begin(), e.passwords.end(), pwd) != e.passwords.end();
    return false;
}

TusersInVFS& usersInVFS() {
    static TusersInVFS index;
    return index;
}

} // namespace kiv
