// Where the options and their companion files live. Folder texts end with "/".
//
// The three stores, in the order they are tried: "kiv.ini" in the options folder (file), then
// $XDG_CONFIG_HOME/kiv/kiv.ini (current user), then /etc/kiv/kiv.ini (all users).
#pragma once

#include <string>

namespace kiv {

struct ToptionsPlaces {
    std::string programFolder;
    // The program folder when it is writable (a portable install), else the per-user folder;
    // the "-i" option names another.
    std::string optionsFolder;
    // The program folder when it is writable, else the temporary folder.
    std::string writableFolder;
    std::string userFolder;   // $XDG_CONFIG_HOME/kiv/, default ~/.config/kiv/
    std::string systemFolder; // /etc/kiv/

    std::string optionsFile() const { return optionsFolder + "kiv.ini"; }
    std::string userFile() const { return userFolder + "kiv.ini"; }
    std::string systemFile() const { return systemFolder + "kiv.ini"; }
    // Files that belong beside the program go to the options folder when the program folder
    // cannot be written.
    std::string ipsFile() const;
    std::string updateCheckMarker() const { return writableFolder + "KIV last update check.tmp"; }
    // The key that seals secrets inside the options text; only the user may read it.
    std::string keyFile() const { return userFolder + "kiv.key"; }
};

ToptionsPlaces& optionsPlaces();

// Sets every folder from the program folder and the "-i" option ("" when not given), following
// XDG_CONFIG_HOME and HOME. Whether the program folder is writable is found by writing and
// deleting "test.tmp" there.
void setupOptionsPlaces(const std::string& programFolder, const std::string& optionsFolderOption);

// `folder` with a trailing "/" (an empty text stays empty).
std::string withSlash(std::string folder);

} // namespace kiv
