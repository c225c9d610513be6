#include "scripting/events.h"

#include "handling/connData.h"
#include "options/log.h"
#include "options/logScreen.h"
#include "options/optionsPlaces.h"
#include "options/settings.h"
#include "platform/asciiText.h"
#include "scripting/eventHooks.h"
#include "scripting/eventTimers.h"
#include "scripting/scriptLib.h"
#include "scripting/templates.h"
#include "scripting/tpl.h"
#include "util/files.h"
#include "vfs/file.h"
#include "vfs/urls.h"

#include <exception>
#include <filesystem>
#include <memory>

namespace kiv {

namespace {

bool replacedInDownloadName(char c) {
    switch (c) {
    case '"':
    case '*':
    case '/':
    case '<':
    case '>':
    case '?':
    case '|':
        return true;
    default:
        return static_cast<unsigned char>(c) < 32;
    }
}

} // namespace

std::string cleanDownloadName(std::string_view proposed) {
    // Most names need nothing: no character to drop or replace and no blank at either end.
    bool asIs = trimBlanks(proposed).size() == proposed.size();
    for (size_t i = 0; asIs && i < proposed.size(); ++i)
        asIs = !replacedInDownloadName(proposed[i]); // tabs and line breaks are below 32 too
    if (asIs) return std::string(proposed);
    std::string name;
    name.reserve(proposed.size());
    for (char c : proposed)
        if (c != '\t' && c != '\r' && c != '\n') name += c;
    name = std::string(trimBlanks(name));
    for (char& c : name)
        if (replacedInDownloadName(c)) c = '_';
    return name;
}

namespace {

struct TeventsState {
    Ttpl tpl;
    double fileTime = 0; // modification time of the last load, 0 before it
    TeventTimers timers;
};

TeventsState& state() {
    static TeventsState s;
    return s;
}

TsymbolTable withEvent(std::string_view name, const TsymbolTable& symbols) {
    TsymbolTable table = symbols;
    table.emplace_back("%event%", std::string(name));
    return table;
}

bool isUploadEvent(std::string_view name) {
    return name == eventUploadName || name == eventUploadCompleted || name == eventUploadFailed;
}

// The node an upload event is about: the file being uploaded, as a temporary node at the
// target folder's place in the tree. The upload code keeps the target folder as the node of the
// current reply while the parts of a post arrive.
std::unique_ptr<Tfile> uploadNode(const TconnData& data) {
    const Tfile* folder = data.lastFile;
    if (!folder || !folder->treeNode) return nullptr;
    std::string path = data.uploadDest;
    // Refused before a destination was chosen: the name as uploaded, in the folder.
    if (path.empty() && !data.uploadName.empty() && folder->isRealFolder())
        path = folder->resource + "/" + data.uploadName;
    return path.empty() ? nullptr : tempNodeIn(*folder, path);
}

// A script that fails must not stop the work that raised its event: the failure goes to the
// log and the event gives no output.
template <class Tfunction> std::string guarded(std::string_view name, Tfunction run) {
    try {
        return run();
    } catch (const std::exception& e) {
        addLog("Event script \"" + std::string(name) + "\" failed: " + e.what(), nullptr, clRed);
    } catch (...) {
        addLog("Event script \"" + std::string(name) + "\" failed", nullptr, clRed);
    }
    return {};
}

// Events of the program as a whole run without a connection even when a script that serves one
// raised them (a `rename` in a "request" script raises "on macro rename").
bool isProgramEvent(std::string_view name) {
    return name == eventStart || name == eventQuit || name == eventOnMacroRename;
}

bool runsWithContext(std::string_view name, const TconnData* data) {
    return !isProgramEvent(name) && (data || name == eventServerStart || name == eventServerStop);
}

// A connection's event with a blank section gives nothing (runConnectionEvent); that is known
// from a look at the section, before any of the work of running a script. Most events of a
// program without an events file end here.
std::string runHook(std::string_view name, TconnData* data, const TsymbolTable& symbols) {
    const bool withContext = runsWithContext(name, data);
    if (withContext && trimBlanks(eventsTemplate().sectionText(name)).empty()) return {};
    return guarded(name, [&] {
        return withContext ? runConnectionEvent(name, data, symbols) : runEvent(name, symbols);
    });
}

} // namespace

Ttpl& eventsTemplate() {
    return state().tpl;
}

std::string eventsFilePath() {
    return optionsPlaces().optionsFolder + "kiv.events";
}

void installEventScripts() {
    TeventsState& s = state();
    s.tpl.setText({});
    s.fileTime = 0;
    s.timers.reset();
    eventHooks().run = runHook;
}

void startEventScripts() {
    checkEvents();
    runHook(eventStart, nullptr, {});
}

void loadEvents() {
    state().tpl.setText(loadFile(inProgramFolder(eventsFilePath())));
}

void checkEvents() {
    if (isNewerFile(inProgramFolder(eventsFilePath()), state().fileTime)) loadEvents();
}

std::string runEvent(std::string_view name, const TsymbolTable& symbols) {
    Ttpl& tpl = eventsTemplate();
    return runScript(tpl.sectionText(name), withEvent(name, symbols), &tpl);
}

std::string runConnectionEvent(std::string_view name, TconnData* data, const TsymbolTable& symbols) {
    Ttpl& tpl = eventsTemplate();
    std::string text(trimBlanks(tpl.sectionText(name)));
    if (text.empty()) return {};
    TmacroData md;
    md.connData = data;
    md.tpl = &tpl;
    md.table = withEvent(name, symbols);
    std::unique_ptr<Tfile> upload;
    if (data && isUploadEvent(name)) {
        upload = uploadNode(*data);
        md.item = upload.get();
        md.folder = data->lastFile;
    } else if (Tfile* item = data ? (data->requestNode ? data->requestNode : data->lastFile) : nullptr) {
        md.item = item;
        md.folder = item->parent();
    }
    runMacros(text, md, true);
    return text;
}

std::string runNamingEvent(std::string_view name, TconnData& data, const TsymbolTable& symbols) {
    return cleanDownloadName(runHook(name, &data, symbols));
}

void runTimers(long long uptimeSeconds) {
    TeventsState& s = state();
    // The names are copied: a script may let other work run, which must not pull the list away.
    s.timers.run(s.tpl.sectionNames(), uptimeSeconds, programClock(),
                 [](const std::string& section) { runHook(section, nullptr, {}); });
}

std::string& eventsHelpAddress() {
    static std::string address = "the section \"Event scripts\" of the KIV README";
    return address;
}

std::string eventsHelpLine() {
    return "Event scripts of KIV: one [section] per event, such as [request] or [every 5 minutes]; see " +
           eventsHelpAddress() + " for the events and timers.\n";
}

std::string eventsFileForEditing() {
    std::string path = inProgramFolder(eventsFilePath());
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
    return saveFile(path, eventsHelpLine()) ? path : std::string();
}

bool editEventsFile() {
    const std::string path = eventsFileForEditing();
    return !path.empty() && openInTemplateEditor(path);
}

} // namespace kiv
