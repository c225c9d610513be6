#pragma once
// The command line, in two layers.
//
// kivd first takes off its own long options (--port, --help, --version,
// --no-single-instance); what is left is the command-line list that the desktop program also
// knows: the start folder, the program's path, then the arguments. A later start hands that
// list to the running instance, which treats it exactly like its own.
//
// In the list, an argument of exactly two characters that starts with "-" is an option:
//   -a FILE    apply the options text in FILE (looked for in the options folder when it is not
//              found as given; when it is not found either way the scan stops there)
//   -b BYTES   every sending connection writes at most BYTES at a time (when above 0)
//   -B BYTES   the system send buffer of every sending connection (when above 0)
//   -c TEXT    apply TEXT as options text, "\n" standing for a line break
//   -d N       wait N tenths of a second
//   -i FOLDER  the options folder
//   -q         close the running program at its next timer tick
//   -u         remove the settings and the desktop entries, then the program
// Every other argument is a path: one ".vfs" file is loaded as the file system, anything else
// is added to it.
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The start folder, the program's path, then the arguments.
using TcommandLine = std::vector<std::string>;

struct TheadlessArguments {
    TcommandLine list;             // everything but kivd's own long options, in order
    std::string port;              // "--port"; "" when not given
    bool help = false;             // "-h" or "--help"
    bool version = false;          // "--version"
    bool noSingleInstance = false; // "--no-single-instance"
    std::string error;             // why the line cannot be used; "" when it can
};

// Splits kivd's own options from the arguments (`args` without the program name) and puts the
// start folder and program path in front of the list. Options of the list with an unknown
// letter, or lacking their value, are an error here, so a typing mistake is not taken for a
// path and nothing is half applied. Pure.
TheadlessArguments parseHeadlessArguments(const std::vector<std::string>& args,
                                          const std::string& startFolder, const std::string& programPath);

// What "--help" and "--version" print.
extern const char* const headlessUsage;
std::string versionText();

// A port text the server can listen on: a decimal number from 0 to 65535.
bool validPortText(const std::string& port);

// What the options of the list do; applyCommandLine calls these in the order of the list.
class TcommandActions {
public:
    virtual ~TcommandActions() = default;
    // "-a": false when the file exists neither as given nor in the options folder.
    virtual bool applyOptionsFile(const std::string& file) = 0;
    // "-c", with the newline escapes already undone.
    virtual void applyOptionsText(const std::string& text) = 0;
    virtual void setWriteSize(long long bytes) = 0;               // "-b"
    virtual void setSendBuffer(long long bytes) = 0;              // "-B"
    virtual void wait(long long tenths) = 0;                      // "-d"
    virtual void setOptionsFolder(const std::string& folder) = 0; // "-i"
    virtual void quit() = 0;                                      // "-q"
    virtual void uninstall() = 0;                                 // "-u"
    // "missing parameter needed": an option that needs a value came last.
    virtual void missingParameter() = 0;
};

// Applies the options of `list` (from the third entry on; only those whose letter is in
// `letters` unless it is empty) and removes each one applied, with its value. Numbers that do
// not parse count as 0.
void applyCommandLine(TcommandLine& list, std::string_view letters, TcommandActions& actions);

// The paths that remain in `list` once the options are gone, made absolute with its start
// folder. Pure.
std::vector<std::string> argumentPaths(const TcommandLine& list);

// The text a later start hands to the running instance: the list joined with CR. And back.
std::string handOverText(const TcommandLine& list);
TcommandLine handOverList(std::string_view text);

} // namespace kiv
