// What the running program does with its options as a whole: the defaults kept from start-up,
// loading the stored text, the temporary reset and its restore, the listing of customised
// options, automatic saving and its period dialog. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

// Start-up: every setting at its built-in value, file dialogs starting in the current folder.
void assignBuiltinOptions();

// Start-up, once the built-in values are in place: the defaults are the options text of that
// moment, with the server counted as on (it has not been started yet).
void captureDefaultOptionsText();
const std::string& defaultOptionsText();

// Start-up: the stored text, applied as a full load, then the update check date from its
// marker when the text had none. False when no store held a text.
bool loadStoredOptions();

// "Temporarily reset options": keeps the present text as the backup, puts the built-in template
// back and applies the defaults, keeping the accounts and the addresses ever connected. Does
// nothing while a reset is already in force.
void temporaryReset();
// "Restore my options": applies the backup and forgets it. Nothing without a reset.
void restoreOptions();
bool resetInForce();

// The program is closing: a save now writes the backup of a temporary reset, never the reset
// defaults, so a reset cannot become permanent by accident.
void setOptionsQuitting(bool quitting);
// The closing path: marks the program as quitting and, with save-options-on-exit, saves. True
// when nothing was to be saved or the save worked.
bool saveOptionsAtExit();
// The text saveOptions writes.
std::string optionsTextToSave();

// "key=value", "# default: ..." and a blank line for each option that differs from the
// defaults, window geometry, counters, accounts and other per-machine values left out; the
// updater URL shows only its host.
std::string customizedOptions();

// Program timer duty: saves the options when auto-save-cfg-every seconds (by programClock)
// have passed since the last automatic save.
void autoSaveOptionsTick();

// The "Auto-save every..." dialog for `what` ("options", "file system"): a blank entry turns
// saving off, values below 5 and non-numbers are refused with a message. True when `seconds`
// took a new value.
bool askAutoSavePeriod(const std::string& what, std::int64_t& seconds);
// "Auto save every: N seconds" or "Auto save every: disabled".
std::string autoSaveMenuText(std::int64_t seconds);

} // namespace kiv
