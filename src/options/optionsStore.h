// Where the options text is kept between runs, and the files that go with it. The stores and
// their order are in optionsPlaces.h; the current one is remembered here. Everything runs on
// the main thread.
#pragma once

#include <optional>
#include <string>

namespace kiv {

enum ToptionsStorage { stFile, stCurrentUser, stAllUsers };

// The store saveOptions writes to: current user until loadOptionsText finds a text elsewhere
// or the owner picks another.
ToptionsStorage& optionsStorage();

struct TstoredOptions {
    std::string text;
    ToptionsStorage storage;
};

// Reads the addresses ever connected from "kiv.ips.txt", then the first non-empty store in the
// order file, current user, all users, which becomes the current store. With the file store, a
// non-empty "kiv.tpl" beside it becomes the template when none is set. Nothing when no store
// holds a text (the store is then current user).
std::optional<TstoredOptions> loadOptionsText();

// Writes the options to the current store (see optionsSession.h for which text). When the
// options file or the all-users store cannot be written, the owner is asked whether to use the
// current user's store instead; the failed attempt still reports false. A long list of
// addresses ever connected goes to "kiv.ips.txt"; a short one is inside the text and the file
// is removed. A successful save removes the update-check marker, whose date is now saved.
bool saveOptions();

// The main window's "save to ..." commands: pick the store, save, and say "Options saved".
bool saveOptionsTo(ToptionsStorage storage);

// Removes every stored copy: the update-check marker, the options file and both other stores
// (with their folders when left empty). Saving on exit is switched off; closing the program is
// the caller's business.
void clearOptions();

// When last-update-check is 0, it is taken from the modification time of the update-check
// marker (start-up).
void lastUpdateCheckFromMarker();

} // namespace kiv
