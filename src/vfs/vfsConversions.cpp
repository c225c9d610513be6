/*
 * Rewrites flags and account lists of nodes already read from a file, using the text of the file's
 * build number to decide whether an older meaning has to be translated.
 */
#include "vfs/vfsConversions.h"

#include "platform/asciiText.h"
#include "util/stringLists.h"
#include "vfs/accounts.h"
#include "vfs/file.h"

namespace kiv {

void convertOlderRoot(Tfile& root, std::string_view build) {
    if (build < std::string_view("109")) root.setFlags(nfArchivable, true);
}

void convertOlderAccountLists(Tfile& node, std::string_view build) {
    if (build >= std::string_view("213")) return;
    const bool pairedAnonymous = build == "211" || build == "212";
    for (TstringList& list : node.accounts) {
        for (std::string& name : list) {
            if (name == "*")
                name = anyoneName;
            else if (name == "*+")
                name = anyAccountName;
        }
        removeDuplicates(list);
        sortIgnoringCase(list);
        // For build 211, "@any account;@anonymous;bob" becomes "@anyone;bob". The position of
        // "@anonymous" is looked up again after the removal, which can shift it.
        if (pairedAnonymous && findInList(list, anyAccountName) >= 0 &&
            findInList(list, anonymousName) >= 0) {
            removeValue(list, anyAccountName);
            list[std::size_t(findInList(list, anonymousName))] = anyoneName;
            removeDuplicates(list);
            sortIgnoringCase(list);
        }
    }
}

bool convertOldFormatBrowsing(Tfile& top) {
    // Taken once before the walk, because the walk can flip top itself and later folders must
    // still be compared with the old bit.
    const bool topBrowsable = top.has(nfBrowsable);
    bool changed = false;
    top.walkTree([&](Tfile& node, bool) -> TwalkAnswers {
        if (node.isFolder() && node.has(nfBrowsable) == topBrowsable) {
            node.setFlags(nfBrowsable, !topBrowsable);
            changed = true;
        }
        return 0;
    });
    return changed;
}

} // namespace kiv
