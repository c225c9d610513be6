#pragma once

// What the credentials of a request may do with a node. The nearest node (walking up) that has
// a non-empty list for the action decides; for reading, a node's own user name decides too.
// A disabled account grants nothing. Nothing here fails: names that are no account match nobody.

#include "vfs/accounts.h"
#include "vfs/file.h"

#include <string>
#include <string_view>

namespace kiv {

// The credentials a request carried (both empty for an anonymous request).
struct Tcredentials {
    std::string user;
    std::string pwd;
};

// May a request with these credentials download the node or see its folder page.
bool accessFor(const Tfile& node, std::string_view user, std::string_view pwd,
               const TaccountList& list = accountList());
inline bool accessFor(const Tfile& node, const Tcredentials& who) {
    return accessFor(node, who.user, who.pwd);
}

// May the request's user delete (actDelete) or upload (actUpload) at the node; a temporary node
// stands for its real folder, and uploads go only to real folders. False for nullptr.
bool accountAllowed(Taction action, const Tcredentials& who, const Tfile* node,
                    const TaccountList& list = accountList());

// Stores a per-node list the way every list is kept: sorted ignoring case, no duplicates, no
// empty names; an upload list also updates uploadFolders. Marking the tree modified is the
// caller's (a load does not).
void setNodeAccounts(Tfile& node, Taction action, TstringList names);

// How the node's own lists grant `account` something, for the accounts page: one entry per
// action granted, "Access" plainly or "Access via staff" when through the group staff.
// Empty when nothing is granted.
TstringList grantsOf(const Tfile& node, const Taccount& account, const TaccountList& list = accountList());
// Every tree node whose lists grant the account something, as "name [Access, Upload via staff]".
TstringList nodesGranting(const Taccount& account, const TaccountList& list = accountList());

} // namespace kiv
