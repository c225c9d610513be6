// kivd: the file-sharing server without a window. See app/commandLine.h for its command line.
#include "app/headless.h"
#include "platform/heapTuning.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    std::error_code error;
    // The error-code overloads do not throw: a start folder that cannot be read arrives as an
    // empty string.
    const std::string start = std::filesystem::current_path(error).string();
    // When the link cannot be read, self stays empty and argv[0] stands in for it below.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    const kiv::TheadlessArguments args = kiv::parseHeadlessArguments(
        std::vector<std::string>(argv + 1, argv + argc), start, self.empty() ? argv[0] : self);
    if (args.help) {
        std::fputs(kiv::headlessUsage, stdout);
        return 0;
    }
    if (args.version) {
        std::fputs(kiv::versionText().c_str(), stdout);
        return 0;
    }
    // Looked at after help and version, so either flag wins over an error and exits with 0.
    if (!args.error.empty()) {
        std::fprintf(stderr, "kivd: %s\n%s", args.error.c_str(), kiv::headlessUsage);
        return 2;
    }
    kiv::keepHeapBetweenReplies();
    return kiv::runHeadless(args);
}
