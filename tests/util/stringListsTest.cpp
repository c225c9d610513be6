/*
 * Checks the helpers that split, join, edit, sort and search lists of strings. Editing works in
 * place on the list passed in, and return values tell whether, or where, something changed.
 * Comparisons ignore case while the stored spelling is kept.
 */
#include "util/stringLists.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// A separator at the end adds no empty last piece, but one at the start or a doubled one does give
// an empty piece. An empty separator leaves the text whole.
TEST(StringLists, SplitTakesPiecesLikeChop) {
    struct {
        const char* text;
        const char* separator;
        TstringList want;
    } cases[] = {
        {"a;b;c", ";", {"a", "b", "c"}},
        {"a;", ";", {"a"}},
        {"", ";", {}},
        {"a;;b", ";", {"a", "", "b"}},
        {";a", ";", {"", "a"}},
        {"a--b", "--", {"a", "b"}},
        {"abc", "", {"abc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitList(c.text, c.separator), c.want) << c.text;
    EXPECT_EQ(joinList({"a", "", "b"}, ", "), "a, , b");
    EXPECT_EQ(joinList({}, ";"), "");
}

TEST(StringLists, AddInsertRemove) {
    TstringList l;
    EXPECT_EQ(addToList(l, "one"), 0u);
    EXPECT_TRUE(addUnique(l, "two"));
    EXPECT_FALSE(addUnique(l, "TWO"));
    insertInList(l, 0, "zero");
    // A position past the end, here 99 in a list of three, appends instead of failing.
    insertInList(l, 99, "last");
    EXPECT_EQ(l, (TstringList{"zero", "one", "two", "last"}));
    EXPECT_TRUE(removeAt(l, 3));
    EXPECT_FALSE(removeAt(l, 3));
    EXPECT_TRUE(removeValue(l, "ONE"));
    EXPECT_FALSE(removeValue(l, "one"));
    EXPECT_EQ(l, (TstringList{"zero", "two"}));
}

TEST(StringLists, ToggleRemoveEntriesAndDuplicates) {
    TstringList l{"a", "b", "c"};
    // The result tells whether the value is in the list afterwards: "B" matches "b" and is taken
    // out, "d" was absent and is added.
    EXPECT_FALSE(toggleInList(l, "B"));
    EXPECT_TRUE(toggleInList(l, "d"));
    EXPECT_EQ(l, (TstringList{"a", "c", "d"}));
    removeEntries(l, {"A", "d", "zz"});
    EXPECT_EQ(l, (TstringList{"c"}));

    TstringList d{"x", "Y", "X", "y", "z", "x"};
    removeDuplicates(d);
    // The first spelling met is the one that stays: "Y" wins over "y", and "x" over "X".
    EXPECT_EQ(d, (TstringList{"x", "Y", "z"}));
}

TEST(StringLists, SortAndFind) {
    TstringList l{"pear", "Apple", "banana", "apple", "Cherry"};
    sortIgnoringCase(l);
    // "Apple" and "apple" are equal when case is ignored, and come out in the order they went in.
    EXPECT_EQ(l, (TstringList{"Apple", "apple", "banana", "Cherry", "pear"}));
    // The flag tells the search that the list is already sorted, which holds here. Both ways must
    // agree, even on equal neighbours: "apple" gives 0, the first of the two, not 1.
    for (bool sorted : {false, true}) {
        EXPECT_EQ(findInList(l, "CHERRY", sorted), 3) << sorted;
        EXPECT_EQ(findInList(l, "apple", sorted), 0) << sorted;
        EXPECT_EQ(findInList(l, "pear", sorted), 4) << sorted;
        EXPECT_EQ(findInList(l, "plum", sorted), -1) << sorted;
        EXPECT_EQ(findInList({}, "x", sorted), -1) << sorted;
    }
}

} // namespace
} // namespace kiv
