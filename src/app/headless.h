#pragma once
// The headless program: the start-up sequence without a window, the run of the event loop and
// the closing path. Main thread only; one run per process.
#include "app/commandLine.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv {

// What start-up asks of parts that may not be there. Each is optional.
struct TstartupHooks {
    // With find-external-on-startup: the external address, "" when none was found.
    std::function<std::string()> findExternalAddress;
};
TstartupHooks& startupHooks();

// "KIV 2.3 beta (259)": the title of messages and of the error report.
std::string programTitle();

// Whether the single-instance mechanism is wanted: not with --no-single-instance or with
// KIV_NO_SINGLE_INSTANCE=1 in the environment.
bool singleInstanceWanted(const TheadlessArguments& args);

// The start-up sequence, the run and the closing. Serves until SIGTERM, SIGINT or SIGHUP, "-q"
// (given here or handed over by a later start) or the no-download quit, closes down cleanly
// and returns the exit code: 0 after a normal end or a hand-over to the running instance, 1
// when the single-instance lock failed or the server could not listen, 2 for a path that does
// not exist.
int runHeadless(const TheadlessArguments& args);

// The address URLs are built with: "listen-on" when set, else the configured address when it
// is one of `local`, else `preferred`, else the loopback address.
std::string urlAddressFor(const std::string& listenOn, const std::string& ip,
                          const std::vector<std::string>& local, const std::string& preferred);

} // namespace kiv
