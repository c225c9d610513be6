#include "options/optionsStore.h"

#include "options/optionsPlaces.h"
#include "options/optionsSession.h"
#include "options/settings.h"
#include "util/files.h"
#include "util/ownerInterface.h"
#include "util/stringLists.h"

#include <unistd.h>

namespace kiv {
namespace {

// Below this many addresses the list travels inside the options text.
constexpr std::size_t ipsInTextBelow = 50;

void removeFile(const std::string& path) {
    ::unlink(path.c_str());
}

// A store folder we made only for the options goes when it is left empty.
void removeFileAndEmptyFolder(const std::string& path, const std::string& folder) {
    removeFile(path);
    ::rmdir(folder.c_str());
}

void loadIpsEverConnected() {
    auto& list = settings().ipsEverConnected;
    list.clear();
    for (auto& line : splitList(loadFile(optionsPlaces().ipsFile()), "\n")) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) list.push_back(std::move(line));
    }
}

void saveIpsEverConnected() {
    auto& list = settings().ipsEverConnected;
    if (list.size() < ipsInTextBelow)
        removeFile(optionsPlaces().ipsFile());
    else
        saveFile(optionsPlaces().ipsFile(), joinList(list, "\n") + "\n");
}

// The other copies go only once the new one is written, so a failed write loses nothing.
bool writeToStore(const std::string& text) {
    auto& p = optionsPlaces();
    switch (optionsStorage()) {
    case stFile:
        return saveFile(p.optionsFile(), text);
    case stCurrentUser:
        if (!saveFile(p.userFile(), text)) return false;
        // Without a writable program folder the options folder is the per-user folder itself.
        if (p.optionsFile() != p.userFile()) removeFile(p.optionsFile());
        return true;
    case stAllUsers:
        if (!saveFile(p.systemFile(), text)) return false;
        removeFile(p.optionsFile());
        removeFileAndEmptyFolder(p.userFile(), p.userFolder);
        return true;
    }
    return false;
}

} // namespace

ToptionsStorage& optionsStorage() {
    static ToptionsStorage storage = stCurrentUser;
    return storage;
}

std::optional<TstoredOptions> loadOptionsText() {
    auto& p = optionsPlaces();
    loadIpsEverConnected();
    if (auto text = loadFile(p.optionsFile()); !text.empty()) {
        optionsStorage() = stFile;
        auto& tpl = settings().tplFile;
        if (tpl.empty() && !loadFile(p.optionsFolder + "kiv.tpl").empty()) tpl = p.optionsFolder + "kiv.tpl";
        return TstoredOptions{std::move(text), stFile};
    }
    for (auto [file, storage] :
         {std::pair{p.userFile(), stCurrentUser}, std::pair{p.systemFile(), stAllUsers}}) {
        if (auto text = loadFile(file); !text.empty()) {
            optionsStorage() = storage;
            return TstoredOptions{std::move(text), storage};
        }
    }
    optionsStorage() = stCurrentUser;
    return std::nullopt;
}

bool saveOptions() {
    if (!writeToStore(optionsTextToSave())) {
        if (optionsStorage() != stCurrentUser &&
            messageBox("Can't save options there.\rShould I try to save to user registry?", miQuestion, {},
                       bsYesNo, anYes) == anYes) {
            optionsStorage() = stCurrentUser;
            saveOptions();
        }
        // The addresses are not in any saved text now, so their file stays as it is.
        return false;
    }
    saveIpsEverConnected();
    removeFile(optionsPlaces().updateCheckMarker());
    return true;
}

bool saveOptionsTo(ToptionsStorage storage) {
    optionsStorage() = storage;
    if (!saveOptions()) return false;
    messageBox("Options saved");
    return true;
}

void clearOptions() {
    auto& p = optionsPlaces();
    removeFile(p.updateCheckMarker());
    removeFile(p.optionsFile());
    removeFileAndEmptyFolder(p.userFile(), p.userFolder);
    removeFileAndEmptyFolder(p.systemFile(), p.systemFolder);
    settings().saveOptionsOnExit = false;
}

void lastUpdateCheckFromMarker() {
    auto& last = settings().lastUpdateCheck;
    if (last == 0) last = fileModifiedLocal(optionsPlaces().updateCheckMarker());
}

} // namespace kiv
