// kivd: the file-sharing server without a window. See app/commandLine.h for its command line.
#include "app/headless.h"

#include <cstdio>

int main(int argc, char** argv) {
    const kiv::TheadlessArguments args =
        kiv::parseHeadlessArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (args.help) {
        std::fputs(kiv::headlessUsage, stdout);
        return 0;
    }
    if (!args.error.empty()) {
        std::fprintf(stderr, "kivd: %s\n%s", args.error.c_str(), kiv::headlessUsage);
        return 2;
    }
    return kiv::runHeadless(args);
}
