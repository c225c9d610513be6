#pragma once
// The headless program: the start-up sequence without a window, the run of the event loop and
// the closing path. Main thread only; one run per process.
#include "app/commandLine.h"

namespace kiv {

// Starts everything the arguments ask for, serves until SIGTERM, SIGINT or SIGHUP (or the
// no-download quit), closes down cleanly and returns the exit code: 0 after a normal end, 1
// when the server could not listen, 2 for a bad command line or path.
int runHeadless(const TheadlessArguments& args);

// The address URLs are built with: "listen-on" when set, else the configured address when it
// is one of `local`, else `preferred`, else the loopback address.
std::string urlAddressFor(const std::string& listenOn, const std::string& ip,
                          const std::vector<std::string>& local, const std::string& preferred);

} // namespace kiv
