// Commands on the program itself: saving the tree and the options, the log, the clipboard, the
// window, sounds, other programs and questions to the owner.
//
// Programs never go through a shell: `exec` splits its command line into an argument vector
// (blanks outside double quotes separate the words), so a file name in a template cannot run a
// command of its own. A template that wants shell syntax says so: {.exec|sh|-c "ls | sort"|out=o.}.

#include "handling/connData.h"
#include "options/log.h"
#include "options/optionsStore.h"
#include "options/optionsText.h"
#include "options/settings.h"
#include "scripting/commandsFiles.h"
#include "scripting/parserLib.h"
#include "util/formats.h"
#include "util/ownerInterface.h"
#include "util/processes.h"
#include "util/stringLists.h"
#include "util/textOps.h"
#include "vfs/additions.h"
#include "vfs/vfsSession.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace kiv {
namespace {

std::string cmdSaveVfs(TmacroData&, TmacroCall& call) {
    const std::string file = call.main.empty() ? settings().lastFileOpen : call.main;
    // Without a file there is nobody to ask for one: a script runs unattended.
    if (!file.empty()) saveVFS(file);
    return {};
}

std::string cmdSaveCfg(TmacroData&, TmacroCall& call) {
    const std::string where = lowerCase(call.main);
    if (where == "file")
        optionsStorage() = stFile;
    else if (where == "registry")
        optionsStorage() = stCurrentUser;
    else if (where == "global registry")
        optionsStorage() = stAllUsers;
    saveOptions();
    return {};
}

std::string cmdSetIni(TmacroData&, TmacroCall& call) {
    optionsFromText(call.params[0], true);
    return {};
}

std::string cmdAddToLog(TmacroData& md, TmacroCall& call) {
    const std::string color = call.par(1, "color", true, "");
    addLog(call.params[0], md.connData, color.empty() ? clBlack : textToColor(color, clBlack));
    return {};
}

std::string cmdFocus(TmacroData&, TmacroCall&) {
    additionsUI().bringToFront();
    return {};
}

std::string cmdClipboard(TmacroData&, TmacroCall& call) {
    if (call.main.empty()) return owner().clipboardText();
    const std::optional<std::string> var = call.parEx("var");
    owner().setClipboardText(var ? call.getVar(*var) : call.main);
    return {};
}

// Names of sound events are plain words; anything else could be taken for an option.
bool soundName(std::string_view name) {
    return !name.empty() && name.front() != '-' && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// The desktop's sound theme plays the event by its name when a player for it is installed;
// without one, or for a name the theme lacks, nothing sounds.
std::string cmdPlaySystemEvent(TmacroData&, TmacroCall& call) {
    if (soundName(call.main)) startProcess("canberra-gtk-play --id=" + call.main);
    return {};
}

// "x=..." with no blank before the "=": a named parameter.
bool looksNamed(std::string_view p) {
    const std::size_t eq = p.find('=');
    return eq != std::string_view::npos && p.substr(0, eq).find_first_of(" \r\n") == std::string_view::npos;
}

std::string quotedIfBlank(const std::string& s) {
    if (s.find(' ') == std::string::npos || s.starts_with('"')) return s;
    return "\"" + s + "\"";
}

std::string cmdExec(TmacroData&, TmacroCall& call) {
    const std::string program = dequote(call.params[0]);
    std::string arguments;
    if (call.count() > 1 && !looksNamed(call.params[1])) {
        arguments = dequote(call.params[1]);
        std::error_code ec;
        if (arguments.find(' ') != std::string::npos && fs::exists(inCurrentDirectory(arguments), ec))
            arguments = quotedIfBlank(arguments);
    }
    const std::optional<std::string> out = call.parEx("out");
    const std::optional<std::string> timeout = call.parEx("timeout");
    const std::optional<std::string> exitCodeVar = call.parEx("exit code");
    if (!out && !timeout && !exitCodeVar) return successResult(runProgram(quotedIfBlank(program), arguments));
    std::string output;
    int exitCode = -1;
    const double seconds = timeout ? readNumber(*timeout).value_or(2) : 2;
    std::string commandLine = quotedIfBlank(program);
    if (!arguments.empty()) commandLine += " " + arguments;
    // A limit of 0 would wait for ever; a template always gets its page back.
    const bool started = captureOutput(commandLine, output, exitCode, seconds > 0 ? seconds : 2);
    if (exitCodeVar && !exitCodeVar->empty()) call.setVar(*exitCodeVar, std::to_string(exitCode));
    if (out && !out->empty()) call.setVar(*out, std::move(output));
    return successResult(started);
}

// ---- dialog

struct TdialogType {
    std::string_view name;
    int value;
};
constexpr TdialogType dialogTypes[] = {{"okcancel", 1},  {"yesno", 4},    {"yesnocancel", 3}, {"error", 16},
                                       {"question", 32}, {"warning", 48}, {"information", 64}};

// The sum of the types every word of `types` begins.
int dialogFlags(std::string_view types) {
    int sum = 0;
    for (const std::string& word : splitList(types, " "))
        if (!word.empty())
            for (const TdialogType& t : dialogTypes)
                if (t.name.starts_with(lowerCase(word))) sum += t.value;
    return sum;
}

// "yesno" also begins "yesnocancel", so 7 means the yes/no box a template asked for.
TbuttonSet buttonSetOf(int buttons) {
    if (buttons & 4) return bsYesNo;
    if ((buttons & 3) == 3) return bsYesNoCancel;
    if (buttons & 1) return bsOkCancel;
    return bsOk;
}

TmessageIcon iconOf(int icon) {
    switch (icon) {
    case 16:
        return miError;
    case 32:
        return miQuestion;
    case 48:
        return miWarning;
    case 64:
        return miInformation;
    default:
        return miNone;
    }
}

std::string cmdDialog(TmacroData&, TmacroCall& call) {
    int flags = dialogFlags(call.par(1, {}, true, ""));
    const int buttons = flags & 15;
    if (buttons && !(flags & 0xF0)) flags += 32;
    const Tanswer answer =
        messageBox(call.main, iconOf(flags & 0xF0), call.par(2, {}, true, ""), buttonSetOf(buttons));
    if (answer == anOk || answer == anYes) return truthResult(buttons != 0);
    if (answer == anCancel && (buttons & 3) == 3) return "cancel";
    return {};
}

const TmacroCommand programCommandList[] = {
    {"save vfs", 0, cmdSaveVfs},
    {"save cfg", 0, cmdSaveCfg},
    {"set ini", 1, cmdSetIni},
    {"add to log", 1, cmdAddToLog},
    {"focus", 0, cmdFocus},
    {"clipboard", 0, cmdClipboard},
    {"play system event", 1, cmdPlaySystemEvent},
    {"exec", 1, cmdExec},
    {"dialog", 1, cmdDialog},
};

} // namespace

const TmacroCommandTable programCommands = programCommandList;

} // namespace kiv
