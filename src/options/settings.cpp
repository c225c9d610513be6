/*
 * Supplies the default values and the one mutable settings object. The tables and the object are
 * function-local statics built on first call, so the field initialisers that copy the tables find
 * them ready whichever function is called first.
 */
#include "options/settings.h"

namespace kiv {

const char* const defaultOpenInBrowser = "*.htm;*.html;*.jpg;*.jpeg;*.gif;*.png;*.txt;*.swf;*.svg";
const char* const defaultTrayMessage = "%ip%\rUptime: %uptime%\rDownloads: %downloads%";

// Entries go in pairs, so add or remove a mask together with its type; an odd count would shift
// each later pair.
const std::vector<std::string>& builtinMimeTypes() {
    // clang-format off
    static const std::vector<std::string> table = {
        "*.htm;*.html",       "text/html",
        "*.jpg;*.jpeg;*.jpe", "image/jpeg",
        "*.gif",              "image/gif",
        "*.png",              "image/png",
        "*.bmp",              "image/bmp",
        "*.ico",              "image/x-icon",
        "*.mpeg;*.mpg;*.mpe", "video/mpeg",
        "*.avi",              "video/x-msvideo",
        "*.txt",              "text/plain",
        "*.css",              "text/css",
        "*.js",               "text/javascript",
    };
    // clang-format on
    return table;
}

const std::vector<TconnColumn>& builtinConnColumns() {
    static const std::vector<TconnColumn> columns = {
        {"IP address", 120}, {"File", 180},     {"Status", 180},
        {"Speed", 60},       {"Time left", 55}, {"Progress", 70},
    };
    return columns;
}

Tsettings& settings() {
    static Tsettings instance;
    return instance;
}

} // namespace kiv
