#pragma once
// What the options of a command line do in the running program, and what becomes of the paths
// left over. Used at start-up and for every command line another start hands over.
// Main thread only; applying may let pending events run (the "-d" wait, questions).
#include "app/commandLine.h"

#include <functional>

namespace kiv {

// The values "-b" and "-B" set; 0 leaves the connections as the program tunes them.
struct TsendTuning {
    long long writeSize = 0;
    long long sendBuffer = 0;
};
TsendTuning& sendTuning();

class TprogramCommands : public TcommandActions {
public:
    // `uninstaller` runs "-u"; the program gives it the state of the single instance.
    explicit TprogramCommands(std::function<void()> uninstaller) : uninstaller(std::move(uninstaller)) {}

    bool applyOptionsFile(const std::string& file) override;
    void applyOptionsText(const std::string& text) override;
    void setWriteSize(long long bytes) override;
    void setSendBuffer(long long bytes) override;
    void wait(long long tenths) override;
    void setOptionsFolder(const std::string& folder) override;
    void quit() override;
    void uninstall() override;
    void missingParameter() override;

    // The start folder of the list being applied; relative "-a" and "-i" values start there.
    std::string startFolder;

private:
    std::function<void()> uninstaller;
};

// Whether the path names a saved file system: it ends with ".vfs" in any letter case.
bool endsWithVfs(const std::string& path);

// The paths left in `list`: exactly one ".vfs" file is loaded as the file system (unless a
// load or an addition runs, or the owner keeps the present one); anything else is queued
// for the next timer tick to add.
void openArguments(const TcommandLine& list);

// applyCommandLine(list, "") then openArguments(list), with the list's own start folder.
void runCommandLine(TcommandLine list, std::function<void()> uninstaller);

} // namespace kiv
