#pragma once
// The "Run script" tool: the owner writes a script into a temporary file with the text editor
// and runs it, seeing its output and size. The file is a template: its main section is the
// script, and the script may call the file's other sections with "{.$name.}".
//
// This is the part without a window; the dialog shows `output` in its result box and passes
// its size label through sizeLabelText. Main thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct TscriptRun {
    std::string output;                // the script's result, or the error's message
    std::optional<std::size_t> length; // characters of the result; none when it failed
};

class TrunScriptTool {
public:
    // The file is "kiv script.tmp" in `folder` (the system's temporary folder when empty).
    explicit TrunScriptTool(std::string folder = {});

    const std::string& path() const { return file; }
    // "Run script...": creates the file, empty, when it is missing, and remembers its time. False
    // when it cannot be created.
    bool prepare();
    // "Run": reads the file and runs its main section as a script of that template.
    TscriptRun run();
    // Once a second while the dialog is shown with "Auto run at every saving" checked: runs
    // again when the file was saved since the last look.
    std::optional<TscriptRun> runIfSaved();

private:
    std::string file;
    double fileTime = 0;
};

// The size label after a run: its text up to the ":" (all of it when there is none), then ": "
// and the length, so "Size: 0" becomes "Size: 12".
std::string sizeLabelText(std::string_view label, std::size_t length);

} // namespace kiv
