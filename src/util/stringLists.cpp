/*
 * Edits, searches, sorts and converts plain string lists, with no state beyond the list passed in.
 * Value lookups go through `findEntry`, a linear scan that ignores case, except the bisecting
 * branch of `findInList`. Nothing records whether a list is sorted, so a caller that appends must
 * sort again before searching with `sorted` set.
 */
#include "util/stringLists.h"

#include "util/textOps.h"

#include <algorithm>

namespace kiv {

namespace {

// Works on const and mutable lists alike.
template <class Tlist> auto findEntry(Tlist& list, std::string_view s) {
    return std::find_if(list.begin(), list.end(),
                        [&](const std::string& e) { return sameIgnoringCase(e, s); });
}

} // namespace

TstringList splitList(std::string_view s, std::string_view separator) {
    TstringList out;
    if (separator.empty()) {
        if (!s.empty()) out.emplace_back(s);
        return out;
    }
    // A separator at the very end empties `s` and ends the loop, so "a;" yields no second piece,
    // while ";a" yields "" and "a".
    while (!s.empty()) {
        const std::size_t i = s.find(separator);
        if (i == std::string_view::npos) {
            out.emplace_back(s);
            break;
        }
        out.emplace_back(s.substr(0, i));
        s.remove_prefix(i + separator.size());
    }
    return out;
}

std::string joinList(const TstringList& list, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(list[i]);
    }
    return out;
}

std::size_t addToList(TstringList& list, std::string s) {
    list.push_back(std::move(s));
    return list.size() - 1;
}

bool addUnique(TstringList& list, std::string s) {
    if (findEntry(list, s) != list.end()) return false;
    list.push_back(std::move(s));
    return true;
}

void insertInList(TstringList& list, std::size_t index, std::string s) {
    // The clamp keeps the iterator within the list: index 9 in a list of 3 inserts at 3, the end.
    list.insert(list.begin() + long(std::min(index, list.size())), std::move(s));
}

bool removeAt(TstringList& list, std::size_t index) {
    if (index >= list.size()) return false;
    list.erase(list.begin() + long(index));
    return true;
}

bool removeValue(TstringList& list, std::string_view s) {
    const auto it = findEntry(list, s);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

void removeEntries(TstringList& list, const TstringList& other) {
    std::erase_if(list, [&](const std::string& e) {
        return std::any_of(other.begin(), other.end(),
                           [&](const std::string& o) { return sameIgnoringCase(e, o); });
    });
}

bool toggleInList(TstringList& list, std::string s) {
    // `removeValue` takes out just the first match, so a list with two equal entries still holds
    // one afterwards.
    if (removeValue(list, s)) return false;
    list.push_back(std::move(s));
    return true;
}

void removeDuplicates(TstringList& list) {
    TstringList kept;
    kept.reserve(list.size());
    // Strings are moved out of `list` as the loop goes, so earlier entries must be looked up in
    // `kept`. The first spelling wins: "Bob", "bob" leaves "Bob".
    for (std::string& e : list)
        if (findEntry(kept, e) == kept.end()) kept.push_back(std::move(e));
    list = std::move(kept);
}

void sortIgnoringCase(TstringList& list) {
    std::stable_sort(list.begin(), list.end(), lessIgnoringCase);
}

long findInList(const TstringList& list, std::string_view s, bool sorted) {
    if (!sorted) {
        const auto it = findEntry(list, s);
        return it == list.end() ? -1 : long(it - list.begin());
    }
    // `lower_bound` gives the first entry not less than `s`. For an absent value that is a larger
    // entry or the end, hence the equality test below.
    const auto it =
        std::lower_bound(list.begin(), list.end(), s,
                         [](const std::string& e, std::string_view v) { return lessIgnoringCase(e, v); });
    return (it != list.end() && sameIgnoringCase(*it, s)) ? long(it - list.begin()) : -1;
}

} // namespace kiv
