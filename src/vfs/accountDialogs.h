#pragma once

// The account rules of the management interface, as functions its dialogs call. Messages and
// questions go through the owner (util/ownerInterface.h); each refusal leaves the data unchanged.
//
// The options dialog edits a copy of accountList() made with beginAccountsEditing; confirming
// calls applyAccountsEditing, which installs the copy and brings the tree's lists up to date.

#include "vfs/accounts.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class Tfile;

// "The characters below are not allowed\r/\\:?*\"<>|;&&@" (the doubled & shows one on a label).
extern const char* const msgForbiddenAccountChars;

// What the "new user" dialog gives back.
struct TnewAccountEntry {
    std::string user;
    std::string pwd;
    std::string pwdAgain;
};
// Shows the dialog with the entry's values; false when the owner cancelled.
using TnewAccountDialog = std::function<bool(TnewAccountEntry& entry)>;

// The message the entry (fields already trimmed) earns, "" when it is acceptable. An empty user
// name without password is acceptable: it closes the dialog with no account.
std::string newAccountError(const TnewAccountEntry& entry);

// Runs the dialog until the owner gives an acceptable entry or cancels; appends an enabled user
// account to `list` and returns it, or nullptr. By default the owner's user-and-password dialog
// is used.
Taccount* newAccount(TaccountList& list = accountList(), const TnewAccountDialog& dialog = {});

// Options dialog, accounts page.
// Sets every wasUser to the current name and returns the copy to edit.
TaccountList beginAccountsEditing();
// "add": appends an enabled account named uniquely from "new user"; returns its index.
std::size_t addAccount(TaccountList& list);

enum TrenameResult { rnRenamed, rnRetry, rnCancelled };
// Renaming in place (the text is trimmed): an empty text cancels; a name another account uses gives "Username
// already used.", an invalid one "Invalid username" (both: editing continues). The old name is also replaced
// in every account's `link`.
TrenameResult renameAccount(TaccountList& list, std::size_t index, std::string_view text);
// "delete": asks "Delete?"; true when the owner agreed (the caller removes the account).
bool confirmAccountDeletion();
// A password must pass validAccountName(pwd, true); otherwise the message is shown and false.
bool setAccountPassword(Taccount& account, std::string_view pwd);
// "Member of": the text is trimmed and cut at ";", duplicates dropped; names that are no
// account are reported (they stay in the list).
void setMemberOf(TaccountList& list, std::size_t index, std::string_view text);
// The groups offered by "Choose...": all but the account itself, in list order.
TstringList groupChoices(const TaccountList& list, std::size_t index);
// "Choose...": the owner ticks groups ("Select groups"); true when accepted and `link` changed to
// the ticked ones (names of `link` that are not offered stay).
bool chooseGroups(TaccountList& list, std::size_t index);

// "Set user/pass...": each node's old pair leaves usersInVFS and the new one is tracked. When
// the nodes include a link the owner is asked first (links are not really protected); false
// when declined, nothing changed then. Marks the tree modified.
bool setNodesCredentials(const std::vector<Tfile*>& nodes, const std::string& user, const std::string& pwd);
// "Reset user/pass": drops each node's pair and clears it.
void resetNodesCredentials(const std::vector<Tfile*>& nodes);

// Installs the edited copy as the account list and runs updateAccountReferences.
void applyAccountsEditing(TaccountList edited);
// Renames (wasUser -> user) are applied to every per-node list of the tree; empty entries and
// names (not starting with "@" or "*") that are no account any more are removed. Each change
// marks the tree modified.
void updateAccountReferences();

} // namespace kiv
