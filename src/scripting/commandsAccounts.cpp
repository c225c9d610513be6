// Accounts and groups from macros. Names compare ignoring case, passwords exactly. Changes go to
// the account list at once and reach the options file when the options are saved next.

#include "handling/connData.h"
#include "scripting/serverAccess.h"
#include "httpserver/httpConn.h"
#include "httpserver/httpSrv.h"
#include "httpserver/textFunctions.h"
#include "scripting/commandsFiles.h"
#include "scripting/parserLib.h"
#include "util/encodings.h"
#include "util/masks.h"
#include "util/stringLists.h"
#include "util/textOps.h"
#include "vfs/accounts.h"

#include <algorithm>

namespace kiv {
namespace {

// The account a command is about: the named one (users and groups), or the logged-in one for an
// empty name. Null when there is none.
Taccount* accountNamed(const TmacroData& md, std::string_view name) {
    if (!name.empty()) return findAccount(name, true);
    return md.connData ? md.connData->account : nullptr;
}

TstringList nameList(std::string_view text) {
    TstringList names;
    for (const std::string& part : splitList(text, ";"))
        if (!trimBlanks(part).empty()) names.emplace_back(trimBlanks(part));
    return names;
}

void removeNames(TstringList& list, const TstringList& names) {
    std::erase_if(list, [&](const std::string& n) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& r) { return sameIgnoringCase(n, r); });
    });
}

void setNotesKey(Taccount& a, std::string_view assignment) {
    const std::size_t eq = assignment.find('=');
    const std::string_view key = assignment.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : assignment.substr(eq + 1);
    if (!key.empty()) a.notes = setKeyInText(a.notes, key, value);
}

// The named properties of `set account` and `new account`, in their fixed order.
void applyProperties(Taccount& a, const TmacroCall& call) {
    if (auto v = call.parEx("password"); v && validAccountName(*v, true)) a.pwd = *v;
    if (auto v = call.parEx("newname"); v && validAccountName(*v, false)) {
        // Two accounts of one name would make the second unreachable.
        const Taccount* other = findAccount(*v, true);
        if (!other || other == &a) a.user = *v;
    }
    if (auto v = call.parEx("redirect")) a.redir = *v;
    if (auto v = call.parEx("no limits")) a.noLimits = isTrue(*v);
    if (auto v = call.parEx("enabled")) a.enabled = isTrue(*v);
    if (auto v = call.parEx("is group")) a.group = isTrue(*v);
    if (auto v = call.parEx("member of")) a.link = nameList(*v);
    if (auto v = call.parEx("add member of"))
        for (const std::string& name : nameList(*v))
            if (findInList(a.link, name) < 0) a.link.push_back(name);
    if (auto v = call.parEx("remove member of")) removeNames(a.link, nameList(*v));
    if (auto v = call.parEx("notes", false)) a.notes = *v;
    if (auto v = call.parEx("notes key")) setNotesKey(a, *v);
}

// The records of the server's connections, with the user name their account was found by.
std::vector<std::pair<TconnData*, std::string>> connectionsWithAccounts() {
    std::vector<std::pair<TconnData*, std::string>> found;
    if (!serverAccess().srv) return found;
    const ThttpSrv& srv = *serverAccess().srv;
    for (const auto* list : {&srv.conns, &srv.disconnecting, &srv.offlines})
        for (ThttpConn* conn : *list)
            if (TconnData* data = connDataOf(*conn); data && data->account)
                found.emplace_back(data, data->account->user);
    return found;
}

std::string cmdNewAccount(TmacroData& md, TmacroCall& call) {
    const std::string& name = call.main;
    if (!validAccountName(name, false) || findAccount(name, true)) return {};
    // Growing the list moves its accounts, so the connections' pointers are found again.
    const auto holders = connectionsWithAccounts();
    const std::string ownUser = md.connData && md.connData->account ? md.connData->account->user : "";
    Taccount added;
    added.user = name;
    accountList().push_back(std::move(added));
    for (const auto& [data, user] : holders)
        data->account = findAccount(user, false);
    if (md.connData && !ownUser.empty()) md.connData->account = findAccount(ownUser, false);
    applyProperties(accountList().back(), call);
    return successResult(true);
}

std::string cmdSetAccount(TmacroData& md, TmacroCall& call) {
    Taccount* a = accountNamed(md, call.main);
    if (!a) return {};
    applyProperties(*a, call);
    return successResult(true);
}

bool passwordIs(const Taccount& a, std::string_view given) {
    return a.pwd == given || trimBlanks(a.pwd) == trimBlanks(given);
}

std::string cmdGetAccount(TmacroData& md, TmacroCall& call) {
    const Taccount* a = accountNamed(md, call.main);
    if (!a) return {};
    if (auto key = call.parEx("notes key")) return getKeyInText(a->notes, *key);
    const std::string property = lowerCase(call.par(1));
    if (property == "redirect") return a->redir;
    if (property == "no limits") return truthResult(a->noLimits);
    if (property == "enabled") return truthResult(a->enabled);
    if (property == "is group") return truthResult(a->group);
    if (property == "member of") return joinList(a->link, ";");
    if (property == "notes") return a->notes;
    if (property == "password is") return truthResult(passwordIs(*a, call.par(2, {}, false, "")));
    if (property == "exists") return truthResult(true);
    return {};
}

// Every group the account belongs to, directly or through its groups, nearest first; cycles end.
TstringList groupsOf(const Taccount& account) {
    TstringList groups;
    std::vector<const Taccount*> queue{&account};
    for (std::size_t i = 0; i < queue.size(); ++i)
        for (const std::string& name : queue[i]->link) {
            const Taccount* g = findAccount(name, true);
            if (!g || g == &account || findInList(groups, g->user) >= 0) continue;
            groups.push_back(g->user);
            queue.push_back(g);
        }
    return groups;
}

std::string cmdMemberOf(TmacroData& md, TmacroCall& call) {
    const std::string user = call.par(1, "user", true, "");
    const Taccount* a =
        user.empty() ? (md.connData ? md.connData->account : nullptr) : findAccount(user, true);
    if (!a) return {};
    const TstringList all = groupsOf(*a);
    const std::string wanted = call.par(0, "group", true, "");
    if (wanted.empty()) return joinList(all, ";");
    for (const std::string& group : nameList(wanted))
        if (findInList(all, group) >= 0) return group;
    return {};
}

const TmacroCommand accountCommandList[] = {
    {"new account", 2, cmdNewAccount},
    {"set account", 2, cmdSetAccount},
    {"get account", 2, cmdGetAccount},
    {"member of", 1, cmdMemberOf},
};

} // namespace

const TmacroCommandTable accountCommands = accountCommandList;

} // namespace kiv
