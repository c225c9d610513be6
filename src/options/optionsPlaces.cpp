/*
 * Decides which folders hold the options and their companion files, and keeps the answer in one
 * shared static object. setupOptionsPlaces fills it from the environment and a write test, so it
 * must run before any path is asked for; until then the folders are empty texts.
 */
#include "options/optionsPlaces.h"

#include "util/files.h"

#include <cstdlib>
#include <unistd.h>

namespace kiv {
namespace {

bool folderWritable(const std::string& folder) {
    std::string probe = folder + "test.tmp";
    bool ok = saveFile(probe, "test");
    ::unlink(probe.c_str());
    return ok;
}

std::string envFolder(const char* name) {
    // Only an absolute path counts: with XDG_CONFIG_HOME set to "conf" the result is empty, and
    // userConfigFolder goes on to HOME.
    const char* v = std::getenv(name);
    return v && *v == '/' ? withSlash(v) : std::string();
}

std::string userConfigFolder() {
    std::string base = envFolder("XDG_CONFIG_HOME");
    if (base.empty()) {
        std::string home = envFolder("HOME");
        base = (home.empty() ? std::string("/tmp/") : home) + ".config/";
    }
    return base + "kiv/";
}

std::string tempFolder() {
    std::string t = envFolder("TMPDIR");
    return t.empty() ? "/tmp/" : t;
}

} // namespace

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string ToptionsPlaces::ipsFile() const {
    return (writableFolder == programFolder ? programFolder : optionsFolder) + "kiv.ips.txt";
}

ToptionsPlaces& optionsPlaces() {
    static ToptionsPlaces places;
    return places;
}

void setupOptionsPlaces(const std::string& programFolder, const std::string& optionsFolderOption) {
    auto& p = optionsPlaces();
    p.programFolder = withSlash(programFolder);
    p.userFolder = userConfigFolder();
    p.systemFolder = "/etc/kiv/";
    // This one test steers both folders below, though a given option still overrides the options
    // folder.
    bool portable = folderWritable(p.programFolder);
    p.writableFolder = portable ? p.programFolder : tempFolder();
    if (!optionsFolderOption.empty())
        p.optionsFolder = withSlash(optionsFolderOption);
    else
        p.optionsFolder = portable ? p.programFolder : p.userFolder;
}

} // namespace kiv
