#pragma once
// The program's templates: the main template every page uses (the user's template file or our
// built-in default), the two built-in templates for plain URL lists and download managers, the
// templates loaded by name for the `load tpl` command, and the diff templates composed for one
// folder page from kiv.diff.tpl files and the nodes' own diff-template properties.
//
// Ownership: every template here belongs to the program for its whole run; the one exception is
// templateForFolder, whose result the caller owns for one page. The template file's path is the
// setting `tpl-file` (settings().tplFile), so the options text and this module never disagree
// about it. Main thread only; nothing here is re-entrant except the reads.

#include "scripting/symbols.h"
#include "scripting/tpl.h"

#include <memory>
#include <string>
#include <string_view>

namespace kiv {

class Tfile;

// The built-in default template (the resource "default.tpl").
const std::string& defaultTemplateText();
// The template all pages use is mainTemplate() of symbols.h; initTemplates points it at the one
// kept here, which stays the same object for the whole run, so diff templates may keep it as
// their parent.
// Plain lists of full URLs ("~files.lst", "tpl=list").
Ttpl& fileListTemplate();
// The light listing page for download managers.
Ttpl& dmBrowserTemplate();
// Templates loaded from files by name.
TcachedTpls& cachedTemplates();

// Path of the user's template file; empty while the default is used.
std::string& templateFile();
// The main template holds a text other than the default.
bool templateIsCustom();

// Start-up: the main template gets the default text, the list and download-manager templates
// their resources, and the options code its hooks to install and reset templates. Calling it
// again starts everything afresh (the remembered file times included), which tests rely on.
void initTemplates();

// Makes `path` the template file: the next checkTemplateFile loads it and runs its
// "special:import" section once.
void installTemplateFile(const std::string& path);
// Once a second: loads the template file when it is newer than the last load, and goes back to
// the default when the file has vanished (or become empty) after a load or a reset.
void checkTemplateFile();
// Replaces the main template's text; runs "special:import" when an installation asked for it.
void setMainTemplateText(std::string_view text);

// "Restore default", after the owner said yes: forgets the template file; the next check puts
// the default back. The caller shows templateResetMessage in the status bar for 2 seconds.
void restoreDefaultTemplate();
inline constexpr const char* templateResetMessage = "The template has been reset";

// "Edit template": the file the editor should open. When no template file exists yet, the
// default text is written to "kiv.tpl" in the options folder, which becomes the template file;
// an older "kiv.tpl" there that differs from the default is first kept under a free
// "kiv.tpl.bak" name, so no work is lost. Empty when the file cannot be written.
std::string templateFileForEditing();
// Opens `path` in the editor named by the option `tpl-editor` when that program exists, else
// with the desktop's handler for text files. False when nothing could be started.
bool openInTemplateEditor(const std::string& path);
// templateFileForEditing, then openInTemplateEditor. The next check loads what the owner saves.
// False when there was nothing to open or nothing could be started.
bool editTemplateFile();

// Before a file list is served: "filelist.tpl" beside the program, when newer than the last
// load, replaces the built-in file-list template; when it has vanished (or become empty) after
// a load, the built-in text comes back.
void checkFileListTemplate();

// A folder's composed diff template: kiv.diff.tpl files and diff-template properties from the
// root down to the node, root first, so deeper parts override.
struct TcomposedDiff {
    std::string text;
    bool fromAncestor = false; // some part came from a node above the one asked for
    bool fromFile = false;     // some part came from a kiv.diff.tpl file
};
TcomposedDiff composedDiffTemplate(const Tfile& folder);
// A new template holding the folder's composed diff template over the main template. The
// caller owns it for one page.
std::unique_ptr<Ttpl> templateForFolder(const Tfile& folder);

// Pure helpers of the composition, callable with text alone.
//
// The text starts with a valid header line ("[...]" with only blanks after the "]").
bool startsWithHeaderLine(std::string_view text);
// `front` put in front of `collected`: a line break after `front` when it lacks one, then "[]"
// on its own line when `collected` has text that does not open with a header, so that text
// stays in the main section instead of joining the last section of `front`.
std::string joinDiffTexts(std::string_view front, std::string_view collected);
// A diff-template property that is one line (a final line break allowed) names a file.
bool isSingleLine(std::string_view property);

} // namespace kiv
