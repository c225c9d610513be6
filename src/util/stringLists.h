#pragma once

// Operations on plain lists of strings. Wherever entries are compared (add unless present,
// remove by value, toggle, remove duplicates, sort, find) letter case is ignored, ASCII only, as
// names are everywhere in the program.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

using TstringList = std::vector<std::string>;

// Pieces of `s` cut at each `separator`, as chop takes them: "a;" gives one piece, "" none,
// "a;;b" three (the middle one empty). An empty separator gives `s` as the only piece.
TstringList splitList(std::string_view s, std::string_view separator);
std::string joinList(const TstringList& list, std::string_view separator);
// Appends `s`; returns its index.
std::size_t addToList(TstringList& list, std::string s);
// Appends `s` unless present; true when added.
bool addUnique(TstringList& list, std::string s);
// Inserts `s` before `index` (at the end when `index` is past it).
void insertInList(TstringList& list, std::size_t index, std::string s);
// False when `index` is out of range.
bool removeAt(TstringList& list, std::size_t index);
// Removes the first entry equal to `s`; false when there is none.
bool removeValue(TstringList& list, std::string_view s);
// Removes every entry equal to one of `other`'s entries.
void removeEntries(TstringList& list, const TstringList& other);
// Adds `s` when absent, removes it when present; true when it was added.
bool toggleInList(TstringList& list, std::string s);
// Removes every entry equal to an earlier one.
void removeDuplicates(TstringList& list);
// Sorts ignoring case; entries equal but for case keep their order.
void sortIgnoringCase(TstringList& list);
// Index of the first entry equal to `s`, -1 when none. With `sorted` (sorted by sortIgnoringCase)
// it bisects.
long findInList(const TstringList& list, std::string_view s, bool sorted = false);

} // namespace kiv
