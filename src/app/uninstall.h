#pragma once
// "-u": removes what the program left on this machine. The stored options go, and the desktop
// entries the desktop program may have written (the application entry with its "Add to KIV"
// action, the file type of ".vfs" files, the file-manager actions and the autostart entry).
// The executable itself is deleted after the program has ended, by a small shell step started
// now that waits for this process; an executable under /usr belongs to the package manager
// and stays.
#include <string>
#include <vector>

namespace kiv {

// Every desktop entry the program may have written, for the user whose home is `home` and
// whose data and configuration folders are `dataHome` and `configHome` (empty: the defaults
// below the home). Pure.
std::vector<std::string> desktopEntryFiles(const std::string& home, const std::string& dataHome,
                                           const std::string& configHome);

// The "Sorry, this feature only works..." refusal when the single-instance mechanism is off;
// true when refused.
bool requireSingleInstance(bool singleInstanceActive);

// Clears the options, removes the desktop entries, schedules the executable's removal and
// sets quitRequested. Nothing when requireSingleInstance refuses.
void uninstall(bool singleInstanceActive, const std::string& programPath);

} // namespace kiv
