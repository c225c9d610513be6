#pragma once

// The user's trash, as desktops on this platform share it: a trash folder holds files/ with the
// trashed items and info/ with one NAME.trashinfo per item, telling where it came from and
// when it was trashed. Items on the home volume go to $XDG_DATA_HOME/Trash (default
// ~/.local/share/Trash); items on another volume go to that volume's own trash
// ($topdir/.Trash/$uid when the administrator made a shared .Trash, else $topdir/.Trash-$uid),
// because moving them across volumes would mean copying.

#include <ctime>
#include <string>

namespace kiv {

// The home trash folder (not created here).
std::string homeTrashFolder();
// Moves the item at `absolutePath` (a file, folder or symbolic link) into the trash. False
// when the path is not absolute, does not exist or cannot be moved; the item then stays where
// it was and no info file is left behind.
bool moveToTrash(const std::string& absolutePath);
// The info file's text: "[Trash Info]", the percent-encoded Path and the local DeletionDate.
std::string trashInfoText(const std::string& path, std::time_t deletedAt);
// Percent-encodes every byte except unreserved characters and "/".
std::string trashPathEncode(const std::string& path);
// Reverses trashPathEncode (any "%XX" becomes its byte).
std::string trashPathDecode(const std::string& encoded);

} // namespace kiv
