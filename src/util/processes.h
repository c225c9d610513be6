#pragma once

// Starting programs and documents, capturing a command's output, and finding which process
// listens on a port.
//
// No operation here goes through a shell. Command lines are split into an argument vector by
// commandArgv (blanks outside double quotes separate words; the quotes are removed), so text
// that reaches a command line from outside (a file name, an uploaded name in an event script)
// can never run something of its own. An owner who wants shell syntax writes it out:
// 'sh -c "ls | sort"'.

#include <string>
#include <vector>

namespace kiv {

// How a started program's window should appear. There is no window control on this platform;
// the value is passed to nothing and kept so callers state their intent.
enum TshowMode {
    smNormal,
    smHidden,
    smMinimized,
    smMaximized,
};

// A command split into the program and its own parameters (see programCall).
struct TprogramCall {
    std::string program;    // quotes removed
    std::string parameters; // as written, quotes kept
};

// The words of a command line: blanks (space, tab) outside double quotes separate them (a
// backslash before a double quote makes it literal), and each word keeps its quotes.
std::vector<std::string> commandWords(const std::string& line);
// The argument vector of a command line: as commandWords, with the double quotes removed; a
// backslash before a double quote gives a literal quote.
std::vector<std::string> commandArgv(const std::string& line);
// Splits `command` (trimmed) at its first blank outside double quotes. When the command does not
// start with a quote, has a file extension as a whole, and its first word has none, the whole
// command is the program (an unquoted document name with blanks). False for an empty command
// or one that is only a pair of quotes.
bool programCall(const std::string& command, TprogramCall& call);
// Fills "%1" to "%9" of `programParameters` with the words of `parameters` (digit by digit from
// 1 to 9, each digit's placeholders from left to right, each taking the next word); words no
// placeholder took are appended after one blank.
std::string fillPlaceholders(const std::string& programParameters, const std::string& parameters);

// Opens a program or a document. An executable (by path or found on PATH) runs with the
// parameters after placeholder filling; anything else (a document, a folder, a URL) is opened
// with xdg-open. Returns at once; true when the program started.
bool runProgram(const std::string& command, const std::string& parameters = {}, TshowMode show = smNormal);
// Starts the command line as a new process, detached, and returns at once; true when it started.
bool startProcess(const std::string& commandLine);
// Runs the command line with its standard output in a pipe, waiting at most `timeoutSeconds`
// (0: no limit). While it waits it runs pending events (pumpMessages) every 100 ms, so the
// caller must be re-entrant. At most 1 MiB of output is kept; more is read and discarded. A
// process still running at the deadline is killed with its process group. `exitCode` is the
// exit status, or 128 + the signal number for a process ended by a signal. True when the
// process could be started.
bool captureOutput(const std::string& commandLine, std::string& output, int& exitCode, double timeoutSeconds);
// The process listening on the local TCP port, -1 when unknown.
int portOwnerPID(int port);
// The executable path of a running process, "" when unknown.
std::string processFileName(int pid);
// Opens `url` in the user's browser: the command in $BROWSER when set, else xdg-open.
bool openInBrowser(const std::string& url);

} // namespace kiv
