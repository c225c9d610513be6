/*
 * Reads command lines in two stages. parseHeadlessArguments checks the raw arguments and builds a
 * list of start folder, program path, options and paths. applyCommandLine then takes options out
 * of that list and calls a TcommandActions for them, and argumentPaths bases what is left on the
 * start folder. handOverText and handOverList carry such a list as one string.
 */
#include "app/commandLine.h"

#include "util/encodings.h"
#include "util/files.h"
#include "util/version.h"

#include <charconv>

namespace kiv {

namespace {

// A new letter needs a place here, one in lettersWithValue if it takes a value, and a case in
// applyCommandLine.
constexpr std::string_view optionLetters = "abBcdiqu";
constexpr std::string_view lettersWithValue = "abBcdi";

bool isOption(const std::string& arg) {
    // Exactly two characters, so "--port" and a lone "-" are not options here, while "--" and "-5"
    // are.
    return arg.size() == 2 && arg[0] == '-';
}

bool takesValue(const std::string& arg) {
    return isOption(arg) && lettersWithValue.find(arg[1]) != std::string_view::npos;
}

long long numberOf(const std::string& text) {
    long long n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text has to be a number in range: "12k", "+5", "" and an overflowing value give 0.
    return error == std::errc() && end == text.data() + text.size() ? n : 0;
}

// Entries 0 and 1 are the start folder and the program's path.
constexpr size_t firstArgument = 2;

} // namespace

const char* const headlessUsage =
    "usage: kivd [OPTION]... [PATH]...\n"
    "Shares each PATH (a folder or a file) over HTTP; one PATH ending in .vfs is loaded as the\n"
    "file system instead.\n"
    "  -a FILE     apply the options in FILE (also looked for in the options folder)\n"
    "  -b BYTES    write at most BYTES at a time to each sending connection\n"
    "  -B BYTES    the system send buffer of each sending connection\n"
    "  -c TEXT     apply TEXT as options (key=value lines, \\n separating them)\n"
    "  -d N        wait N tenths of a second first\n"
    "  -i FOLDER   the options folder: kiv.ini, the template and the other files are there\n"
    "  -q          close the running kivd\n"
    "  -u          remove the settings and the desktop entries, then the program\n"
    "  --port N    listen on port N this time (0 lets the system choose)\n"
    "  --no-single-instance\n"
    "              run beside a kivd that is already running (also KIV_NO_SINGLE_INSTANCE=1)\n"
    "  --version   print the version and exit\n"
    "  -h, --help  print this help and exit\n";

std::string versionText() {
    return std::string("kivd ") + kivVersion + " (build " + kivBuild + ")\n";
}

bool validPortText(const std::string& port) {
    // At most five digits reach std::stoi, so it cannot throw; "65536" then fails the range test,
    // while "00080" passes.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return std::stoi(port) <= 65535;
}

// Options go into the list unapplied and in their order, while "--port" and the other switches
// spelled out above them set fields of their own. The loop ends at the first error.
TheadlessArguments parseHeadlessArguments(const std::vector<std::string>& args,
                                          const std::string& startFolder, const std::string& programPath) {
    TheadlessArguments out;
    out.list = {startFolder, programPath};
    for (size_t i = 0; i < args.size() && out.error.empty(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            out.help = true;
        } else if (arg == "--version") {
            out.version = true;
        } else if (arg == "--no-single-instance") {
            out.noSingleInstance = true;
        } else if (arg == "--port") {
            if (i + 1 == args.size())
                out.error = "missing parameter needed";
            else if (!validPortText(args[i + 1]))
                out.error = "the port must be a number from 0 to 65535";
            else
                out.port = args[++i];
        } else if (isOption(arg) && optionLetters.find(arg[1]) == std::string_view::npos) {
            out.error = "unknown option " + arg;
        } else if (takesValue(arg) && i + 1 == args.size()) {
            // At start-up nothing has been applied yet, so the whole line is refused.
            out.error = "missing parameter needed";
        } else {
            out.list.push_back(arg);
            // A value is never read as an option, whatever it looks like.
            if (takesValue(arg)) out.list.push_back(args[++i]);
        }
    }
    return out;
}

// The index moves on only past entries that stay, as erasing brings the next entry to the same
// place. With {"/home/u", "kivd", "-d", "5", "x"} and empty letters, "-d" and "5" are erased,
// wait(5) is called, and "x" is then found at index 2 and kept. With letters "i", the pair stays
// for a later call.
void applyCommandLine(TcommandLine& list, std::string_view letters, TcommandActions& actions) {
    size_t i = firstArgument;
    while (i < list.size()) {
        // A copy, because the erase below would leave a reference showing another entry.
        const std::string arg = list[i];
        if (!isOption(arg)) {
            ++i;
            continue;
        }
        // An option left for later keeps its value with it, so the value is never taken for an
        // option of its own.
        if (!letters.empty() && letters.find(arg[1]) == std::string_view::npos) {
            i += takesValue(arg) ? 2 : 1;
            continue;
        }
        const char letter = arg[1];
        const bool needsValue = takesValue(arg);
        if (needsValue && i + 1 == list.size()) {
            actions.missingParameter();
            return;
        }
        const std::string value = needsValue ? list[i + 1] : std::string();
        // Runs before the erase, so that after a failure "-a", its value and everything behind
        // them are still in the list.
        if (letter == 'a' && !actions.applyOptionsFile(value)) return;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i),
                   list.begin() + static_cast<std::ptrdiff_t>(i + (needsValue ? 2 : 1)));
        switch (letter) {
        case 'b':
            actions.setWriteSize(numberOf(value));
            break;
        case 'B':
            actions.setSendBuffer(numberOf(value));
            break;
        case 'c':
            actions.applyOptionsText(unescapeNewLines(value));
            break;
        case 'd':
            actions.wait(numberOf(value));
            break;
        case 'i':
            actions.setOptionsFolder(value);
            break;
        case 'q':
            actions.quit();
            break;
        case 'u':
            actions.uninstall();
            break;
        default:
            break; // "-a" was applied above; an unknown letter is just dropped
        }
    }
}

// Takes every non-empty entry after the first two for a path, so options have to be applied and
// removed first. With start folder "/home/u", "x" becomes "/home/u/x".
std::vector<std::string> argumentPaths(const TcommandLine& list) {
    std::vector<std::string> out;
    if (list.size() <= firstArgument) return out;
    std::string start = list[0];
    if (!start.empty() && start.back() != '/') start += '/';
    for (size_t i = firstArgument; i < list.size(); ++i) {
        const std::string& path = list[i];
        if (path.empty()) continue;
        // "kivd ." shares the current folder under its own name, not under ".".
        out.push_back(normalPath(path.front() == '/' ? path : start + path));
    }
    return out;
}

std::string handOverText(const TcommandLine& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += '\r';
        out += list[i];
    }
    return out;
}

// Reverses handOverText: "a\r\rb" gives "a", "" and "b", and a '\r' at the end gives a last empty
// entry. Empty text gives an empty list.
TcommandLine handOverList(std::string_view text) {
    TcommandLine out;
    if (text.empty()) return out;
    size_t from = 0;
    for (;;) {
        size_t cr = text.find('\r', from);
        out.emplace_back(
            text.substr(from, cr == std::string_view::npos ? std::string_view::npos : cr - from));
        if (cr == std::string_view::npos) return out;
        from = cr + 1;
    }
}

} // namespace kiv
