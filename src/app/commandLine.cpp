#include "app/commandLine.h"

#include <string_view>

namespace kiv {

const char* const headlessUsage =
    "usage: kivd [-i FOLDER] [-c TEXT]... [--port N] [PATH]...\n"
    "Shares each PATH (a folder or a file) over HTTP.\n"
    "  -i FOLDER   the options folder: kiv.ini, the template and the other files are there\n"
    "  -c TEXT     apply TEXT as options (key=value lines, \\n separating them)\n"
    "  --port N    listen on port N (0 lets the system choose)\n";

bool validPortText(const std::string& port) {
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return std::stoi(port) <= 65535;
}

TheadlessArguments parseHeadlessArguments(const std::vector<std::string>& args) {
    TheadlessArguments out;
    for (size_t i = 0; i < args.size() && out.error.empty(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            out.help = true;
            continue;
        }
        bool option = (arg.size() == 2 && arg[0] == '-') || arg == "--port";
        if (!option) {
            out.paths.push_back(arg);
            continue;
        }
        if (arg != "-i" && arg != "-c" && arg != "--port") {
            out.error = "unknown option " + arg;
        } else if (i + 1 == args.size()) {
            out.error = "missing parameter needed";
        } else if (arg == "-i") {
            out.optionsFolder = args[++i];
        } else if (arg == "-c") {
            out.optionTexts.push_back(args[++i]);
        } else if (!validPortText(args[i + 1])) {
            out.error = "the port must be a number from 0 to 65535";
        } else {
            out.port = args[++i];
        }
    }
    return out;
}

} // namespace kiv
