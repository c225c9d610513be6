// The list of banned address masks and its text form inside the options ("ban-list").
//
// Text form: entries separated by "|", empty entries skipped; inside an entry "\$pipe" (any
// letter case) stands for a literal "|"; an entry splits at its first "#" into the mask and the
// comment. Texts written by builds before "018" separated entries by ";", which now separates
// the pieces of one mask; such a text is converted and the owner warned to check it.
//
// Single-threaded. The list is ordered: the first matching entry decides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct TbanEntry {
    std::string mask; // an address mask (util/addressMasks.h)
    std::string comment;
    bool operator==(const TbanEntry&) const = default;
};

using TbanList = std::vector<TbanEntry>;

// The program's ban list.
TbanList& banList();

// The warning shown after loading a ban list that was stored with the old separator.
extern const char* const oldBanSeparatorWarning;

// Reads the stored text. `build` is the build that wrote the options text ("" when unknown,
// taken as current). Warnings to show once the whole options text is applied go to `warnings`.
TbanList parseBanList(std::string_view text, std::string_view build, std::vector<std::string>& warnings);
// The stored text of a list; parseBanList gives the same list back.
std::string banListText(const TbanList& list);

// The first entry whose mask matches `address`, nullptr when none.
const TbanEntry* findBan(const TbanList& list, std::string_view address);
// Whether an entry with exactly this mask exists.
bool hasBanMask(const TbanList& list, std::string_view mask);

// Installs the reader and the writer of "ban-list" into the options hooks, so the options text
// reads into and writes from banList(). Any text kept in Tsettings::banList from before is read
// now.
void installBanListHooks();

} // namespace kiv
