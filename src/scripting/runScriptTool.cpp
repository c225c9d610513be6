/*
 * Keeps a script in a file and reads it afresh on each run, holding only the path and a file time
 * between calls. prepare() comes before runIfSaved(), which compares against the time noted there.
 */
#include "scripting/runScriptTool.h"

#include "scripting/commandsChars.h"
#include "scripting/scriptLib.h"
#include "scripting/tpl.h"
#include "util/files.h"

#include <exception>
#include <filesystem>

namespace kiv {

namespace {

std::string temporaryFolder() {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : folder.string();
}

} // namespace

TrunScriptTool::TrunScriptTool(std::string folder)
    : file((folder.empty() ? temporaryFolder() : folder) + "/kiv script.tmp") {}

bool TrunScriptTool::prepare() {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) && !saveFile(file, {})) return false;
    fileTime = fileModifiedLocal(file);
    return true;
}

TscriptRun TrunScriptTool::run() {
    try {
        Ttpl tpl(loadFile(file));
        // Passing tpl makes section calls look in this file; without it runScript would use the
        // main template.
        std::string output = runScript(tpl.sectionText(""), {}, &tpl);
        // Counted first, as the move below gives the text away.
        std::size_t length = charCount(output);
        return {std::move(output), length};
    } catch (const std::exception& e) {
        // A failing macro does not land here: the parser callback turns its error into output,
        // which has a length.
        return {e.what(), std::nullopt};
    }
}

std::optional<TscriptRun> TrunScriptTool::runIfSaved() {
    if (!isNewerFile(file, fileTime)) return std::nullopt;
    return run();
}

std::string sizeLabelText(std::string_view label, std::size_t length) {
    // Without a ":" find gives npos and substr keeps the whole label: "Size" and 12 give "Size:
    // 12".
    return std::string(label.substr(0, label.find(':'))) + ": " + std::to_string(length);
}

} // namespace kiv
