#include "scripting/templates.h"

#include "options/optionsHooks.h"
#include "options/optionsPlaces.h"
#include "options/settings.h"
#include "platform/asciiText.h"
#include "platform/resources.h"
#include "scripting/scriptLib.h"
#include "util/files.h"
#include "util/processes.h"
#include "vfs/file.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace kiv {

namespace {

constexpr const char* diffFileName = "kiv.diff.tpl";

struct TtemplateState {
    std::string defaultText;
    Ttpl main;
    Ttpl fileList;
    Ttpl dmBrowser;
    TcachedTpls cached;
    bool custom = false;
    bool importPending = false; // an installed file's "special:import" waits for its first load
    double fileTime = 0;        // of the template file at its last load; -1 after a reset
    std::string timeOf;         // the template file that time belongs to
    double fileListTime = 0;    // of "filelist.tpl" beside the program
};

TtemplateState& state() {
    static TtemplateState s;
    return s;
}

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!path.ends_with('/')) path += '/';
    return path.append(name);
}

// A once-a-second look at a file that overrides a built-in template: the text to use now (the
// file's when it is newer than the last load, the built-in one when the file is gone or empty
// after a load), or nothing when all stays as it is. An empty file keeps its time, so writing it
// again reloads it.
std::optional<std::string> changedText(const std::string& path, double& remembered,
                                       std::string_view builtIn) {
    if (isRegularFile(path)) {
        if (!isNewerFile(path, remembered)) return std::nullopt;
        std::string text = loadFile(path);
        return text.empty() ? std::string(builtIn) : text;
    }
    if (remembered == 0) return std::nullopt;
    remembered = 0;
    return std::string(builtIn);
}

// The installed file's "special:import", run once in the main template with the file as the
// item and its folder as the folder; what it prints is discarded.
void runImport(TtemplateState& s) {
    std::string script = s.main.sectionText("special:import");
    if (trimBlanks(script).empty()) return;
    std::string path = inProgramFolder(templateFile());
    auto item = createTemp(path);
    auto folder = createTemp(std::filesystem::path(path).parent_path().string());
    TmacroData md;
    md.tpl = &s.main;
    md.item = item.get();
    md.folder = folder.get();
    runMacros(script, md, true);
}

// The disk folder a node stands for: a folder's own, a file's parent.
std::string diskFolderOf(const Tfile& node) {
    if (node.resource.empty() || node.isLink()) return {};
    if (node.isFolder()) return node.resource;
    return std::filesystem::path(node.resource).parent_path().string();
}

// The disk folders whose kiv.diff.tpl belong to `node`, deepest first. A node found inside a
// real folder covers the disk folders from its own up to, not including, the one the real
// folder is bound to: that one is the real folder's own when the walk reaches it.
std::vector<std::string> diffFileFolders(const Tfile& node) {
    std::string dir = diskFolderOf(node);
    if (dir.empty()) return {};
    const Tfile* bound = node.isTemp() ? node.parent() : nullptr;
    if (!bound || bound->resource.empty()) return {dir};
    const std::string& top = bound->resource;
    const std::string below = top.ends_with('/') ? top : top + '/';
    if (!dir.starts_with(below)) return dir == top ? std::vector<std::string>{} : std::vector{dir};
    std::vector<std::string> dirs;
    while (dir.size() > below.size()) {
        dirs.push_back(dir);
        dir.erase(dir.rfind('/'));
    }
    return dirs;
}

// The file a one-line diff-template property names: as given, else in the program folder,
// else in the node's disk folder.
std::string propertyFile(const Tfile& node, const std::string& name) {
    std::error_code ec;
    std::string asGiven = std::filesystem::absolute(name, ec).string();
    if (!ec && isRegularFile(asGiven)) return asGiven;
    if (std::string p = joinPath(programFolder(), name); isRegularFile(p)) return p;
    if (std::string folder = diskFolderOf(node); !folder.empty())
        if (std::string p = joinPath(folder, name); isRegularFile(p)) return p;
    return {};
}

std::string propertyText(const Tfile& node) {
    const std::string& property = node.diffTemplate;
    if (!isSingleLine(property)) return property;
    std::string name(trimBlanks(property));
    if (name.empty()) return {};
    std::string file = propertyFile(node, name);
    return file.empty() ? std::string() : loadFile(file);
}

// Puts one part in front of what the walk has collected. Blank parts count for nothing: joined,
// they could only end up as a blank main section and hide the page.
void prepend(std::string_view text, bool fromFile, bool fromAncestor, TcomposedDiff& out) {
    if (trimBlanks(text).empty()) return;
    out.text = joinDiffTexts(text, out.text);
    out.fromFile |= fromFile;
    out.fromAncestor |= fromAncestor;
}

} // namespace

const std::string& defaultTemplateText() {
    return state().defaultText;
}
Ttpl& fileListTemplate() {
    return state().fileList;
}
Ttpl& dmBrowserTemplate() {
    return state().dmBrowser;
}
TcachedTpls& cachedTemplates() {
    return state().cached;
}
std::string& templateFile() {
    return settings().tplFile;
}
bool templateIsCustom() {
    return state().custom;
}

void initTemplates() {
    auto& s = state();
    s.defaultText = std::string(resource("default.tpl"));
    s.importPending = false;
    s.fileTime = 0;
    s.timeOf = templateFile();
    s.fileListTime = 0;
    setMainTemplate(&s.main);
    setMainTemplateText(s.defaultText);
    s.fileList.setText(resource("filelist.tpl"));
    s.dmBrowser.setText(resource("dmbrowser.tpl"));
    optionsHooks().installTemplateFile = installTemplateFile;
    optionsHooks().restoreDefaultTemplate = restoreDefaultTemplate;
}

void installTemplateFile(const std::string& path) {
    auto& s = state();
    templateFile() = path;
    s.importPending = true;
    s.fileTime = 0;
    s.timeOf = path;
}

void checkTemplateFile() {
    auto& s = state();
    // The setting may name another file since the last look (the options were applied): its
    // time says nothing about the new file, which must be loaded whatever its age, and a
    // template loaded from the old one must go if the new one is missing.
    if (templateFile() != s.timeOf) {
        s.timeOf = templateFile();
        if (s.fileTime != 0) s.fileTime = -1;
    }
    if (auto text = changedText(inProgramFolder(templateFile()), s.fileTime, s.defaultText))
        setMainTemplateText(*text);
}

void setMainTemplateText(std::string_view text) {
    auto& s = state();
    s.main.setText(text);
    s.custom = text != s.defaultText;
    if (!s.importPending) return;
    s.importPending = false;
    if (!templateFile().empty()) runImport(s);
}

void restoreDefaultTemplate() {
    auto& s = state();
    templateFile().clear();
    s.importPending = false;
    s.fileTime = -1;
    s.timeOf.clear();
}

std::string templateFileForEditing() {
    const auto& s = state();
    if (std::string current = inProgramFolder(templateFile()); isRegularFile(current)) return current;
    std::string target = inProgramFolder(optionsPlaces().optionsFolder + "kiv.tpl");
    if (std::string old = loadFile(target); !old.empty() && old != s.defaultText) {
        std::string backup = uniqueName(target + ".bak", [](const std::string& p) {
            std::error_code ec;
            return std::filesystem::exists(p, ec);
        });
        if (!saveFile(backup, old)) return {};
    }
    if (!saveFile(target, s.defaultText)) return {};
    templateFile() = target;
    return target;
}

bool openInTemplateEditor(const std::string& path) {
    const std::string& editor = settings().tplEditor;
    if (!editor.empty() && runProgram(editor, '"' + path + '"')) return true;
    return runProgram(path);
}

bool editTemplateFile() {
    const std::string path = templateFileForEditing();
    return !path.empty() && openInTemplateEditor(path);
}

void checkFileListTemplate() {
    auto& s = state();
    if (auto text = changedText(inProgramFolder("filelist.tpl"), s.fileListTime, resource("filelist.tpl")))
        s.fileList.setText(*text);
}

TcomposedDiff composedDiffTemplate(const Tfile& folder) {
    TcomposedDiff out;
    for (const Tfile* node = &folder; node; node = node->parent()) {
        const bool start = node == &folder;
        if (start || node->isRealFolder())
            for (const std::string& dir : diffFileFolders(*node))
                prepend(loadFile(joinPath(dir, diffFileName)), true, !start, out);
        prepend(propertyText(*node), false, !start, out);
    }
    // Templates marked UTF-8 would want the text converted from the system code page here; on
    // this system that code page is UTF-8, so the text is already right.
    return out;
}

std::unique_ptr<Ttpl> templateForFolder(const Tfile& folder) {
    return std::make_unique<Ttpl>(composedDiffTemplate(folder).text, &state().main);
}

bool startsWithHeaderLine(std::string_view text) { return nextHeader(text) == 0; }

// Each part may come from a file of its own, so the lower one may start with a byte-order mark; and blank
// lines before a part's first header would become a blank main section once "[]" is put in
// front of them, hiding the page. Both go before the parts are joined.
std::string joinDiffTexts(std::string_view front, std::string_view collected) {
    if (front.empty()) return std::string(collected);
    constexpr std::string_view mark = "\xEF\xBB\xBF"; // the front's stays: the parser drops it
    if (collected.starts_with(mark)) collected.remove_prefix(mark.size());
    std::size_t firstHeader = nextHeader(collected);
    if (firstHeader != std::string_view::npos && trimBlanks(collected.substr(0, firstHeader)).empty())
        collected.remove_prefix(firstHeader);
    std::string out(front);
    if (!out.ends_with('\n')) out += "\r\n";
    if (!trimBlanks(collected).empty() && !startsWithHeaderLine(collected)) out += "[]\r\n";
    out += collected;
    return out;
}

bool isSingleLine(std::string_view property) {
    if (property.ends_with('\n')) property.remove_suffix(1);
    if (property.ends_with('\r')) property.remove_suffix(1);
    return property.find_first_of("\r\n") == std::string_view::npos;
}

} // namespace kiv
