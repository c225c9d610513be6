#pragma once
// The command line of the headless program, read into plain values before anything starts.
//
//   kivd [-i FOLDER] [-c TEXT]... [--port N] [PATH]...
//
// An argument of exactly two characters that starts with "-" is an option; "-i" names the
// options folder, "-c" applies an options text (with "\n" standing for a line break) once the
// stored options are loaded, in the order given. "--port" sets the port to listen on, "0"
// letting the system choose. Every other argument is a path to share. Pure: no file is touched.
#include <string>
#include <vector>

namespace kiv {

struct TheadlessArguments {
    std::string optionsFolder;            // "-i"; "" when not given
    std::vector<std::string> optionTexts; // "-c", escapes not yet undone
    std::string port;                     // "--port"; "" when not given
    std::vector<std::string> paths;       // as given, relative ones not yet resolved
    bool help = false;                    // "-h" or "--help"
    std::string error;                    // why the line cannot be used; "" when it can
};

TheadlessArguments parseHeadlessArguments(const std::vector<std::string>& args);

// What "--help" prints.
extern const char* const headlessUsage;

// A port text the server can listen on: a decimal number from 0 to 65535.
bool validPortText(const std::string& port);

} // namespace kiv
