#pragma once

// Accounts and groups, the account list kept in the options (key "accounts"), and the index of
// the older per-node user names and passwords.
//
// Names compare ignoring case (ASCII), passwords exactly. The list is one global, ordered as the
// owner arranged it. Pointers into it stay valid until the list changes size or is replaced
// (the options dialog replaces it in one step); callers must not keep them across that.

#include "util/stringLists.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class Taccount {
public:
    std::string user;    // account or group name
    std::string pwd;     // not used for groups
    std::string redir;   // where "~login" sends the user afterwards
    std::string notes;   // the owner's own text
    std::string wasUser; // the name when the options dialog opened (rename tracking)
    bool enabled = true;
    bool noLimits = false;
    bool group = false;
    TstringList link; // the accounts (normally groups) this one is a member of

    bool operator==(const Taccount&) const = default;
};

using TaccountList = std::vector<Taccount>;
TaccountList& accountList();

// The special names of the per-node lists.
inline constexpr const char* anonymousName = "@anonymous";
inline constexpr const char* anyoneName = "@anyone";
inline constexpr const char* anyAccountName = "@any account";

// The first account named `name` (ignoring case); groups only with `includeGroups`.
Taccount* findAccount(std::string_view name, bool includeGroups, TaccountList& list = accountList());
const Taccount* findAccount(std::string_view name, bool includeGroups, const TaccountList& list);

using TaccountTest = std::function<bool(const Taccount&)>;
bool hasRedirect(const Taccount& a);
bool hasNoLimits(const Taccount& a);
// The test "is named in `names`" (ignoring case). `names` must outlive the test.
TaccountTest namedIn(const TstringList& names);

// The first of `account` and the accounts it is a member of (breadth first, through `link`) that
// is enabled and passes `test`. Disabled accounts and names that are no account are skipped and
// not expanded; membership cycles end. nullptr when none.
const Taccount* accountRecursive(const Taccount* account, const TaccountTest& test,
                                 const TaccountList& list = accountList());

// Names of the users and/or groups, in list order.
TstringList accountNames(bool users, bool groups, const TaccountList& list = accountList());

// The value of the options key "accounts", and its reader (which never fails: damaged values
// give what their decoding gives).
std::string accountsToText(const TaccountList& list);
TaccountList accountsFromText(std::string_view text);
// Makes the options text read and write accountList() through the options hooks. A value the
// options code kept in Tsettings::accounts before this was installed is read into the list.
void installAccountOptions();

// The older per-node credentials: user name (ignoring case) -> the passwords of the nodes that
// bind it, one per node, duplicates kept.
class TusersInVFS {
public:
    void reset() { entries.clear(); }
    void track(std::string_view user, std::string_view pwd);
    void drop(std::string_view user, std::string_view pwd);
    bool match(std::string_view user, std::string_view pwd) const;
    bool empty() const { return entries.empty(); }

private:
    struct Tentry {
        std::string user;
        TstringList passwords;
    };
    std::vector<Tentry> entries;
};
TusersInVFS& usersInVFS();

} // namespace kiv
