/*
 * Turns the server on and off and picks the address and port it listens on. A start first settles
 * the address, then the port: one set for this run wins over the settings, and the list of ports
 * is walked only when neither is set. The menu switch and the options hook both start through
 * startServer and show the same message when it fails, while a restart calls the server directly.
 * The settings and the port of this run are shared state, read afresh at each start.
 */
#include "handling/serverControl.h"

#include "handling/policing.h"
#include "httpserver/httpSrv.h"
#include "httpserver/localAddresses.h"
#include "options/optionsHooks.h"
#include "options/settings.h"
#include "options/statistics.h"
#include "util/ownerInterface.h"
#include "util/processes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace kiv {

namespace {

constexpr const char* loopbackAddress = "127.0.0.1";

// The address to listen on; an unusable "listen-on" is cleared in the settings for good.
std::string listenAddress() {
    std::string& listenOn = settings().listenOn;
    // listenOn is a reference into the settings, so this assignment changes the option itself.
    listenOn = usableListenAddress(listenOn, localIpv4Addresses());
    return listenOn;
}

const std::string& wantedPort() {
    return portOfThisRun().empty() ? settings().port : portOfThisRun();
}

// Names the program holding the port that was wanted: the configured one, else the first of the
// list (the last, "0", cannot be taken).
void tellCannotOpenPort() {
    const std::string& configured = wantedPort();
    const std::string& port = configured.empty() ? defaultPorts().front() : configured;
    messageBox(cannotOpenPortMessage(portOwnerProgram(port)), miError);
}

} // namespace

const std::vector<std::string>& defaultPorts() {
    static const std::vector<std::string> ports{"80", "8080", "280", "10080", "0"};
    return ports;
}

std::string usableListenAddress(const std::string& listenOn, const std::vector<std::string>& localAddresses) {
    // Loopback is accepted before the search, so `localAddresses` need not contain it.
    if (listenOn.empty() || listenOn == loopbackAddress) return listenOn;
    bool ours = std::find(localAddresses.begin(), localAddresses.end(), listenOn) != localAddresses.end();
    return ours ? listenOn : std::string();
}

std::string cannotOpenPortMessage(const std::string& ownerProgram) {
    return "Cannot open port.\rIt is already used by " +
           (ownerProgram.empty() ? "another software" : ownerProgram);
}

std::string portOwnerProgram(const std::string& port) {
    int number = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The whole text must be a number from 1 to 65535: "80x" stops before the end and "0" names no
    // fixed port, so both give "".
    if (error != std::errc() || end != port.data() + port.size() || number <= 0 || number > 65535) return {};
    int pid = portOwnerPID(number);
    return pid < 0 ? std::string() : processFileName(pid);
}

std::string& portOfThisRun() {
    static std::string port;
    return port;
}

bool startServer(ThttpSrv& srv, Tstatistics& stats, const std::vector<std::string>& ports) {
    // An early return leaves "listen-on" and the recorded start time untouched.
    if (srv.active()) return true;
    const std::string address = listenAddress();
    const std::string& configured = wantedPort();
    // A configured port becomes a list of one, so when "8080" is taken the start fails instead of
    // moving on to another port.
    const std::vector<std::string> tried = configured.empty() ? ports : std::vector<std::string>{configured};
    for (const std::string& port : tried) {
        srv.setPort(port);
        if (!srv.start(address)) continue;
        stats.serverStarted();
        return true;
    }
    return false;
}

bool toggleServer(Tpolicing& policing, Tstatistics& stats) {
    ThttpSrv& srv = policing.srv;
    if (!srv.active()) {
        if (startServer(srv, stats)) return true;
        tellCannotOpenPort();
        return false;
    }
    srv.stop();
    // Connections can outlast stop(), hence the question; either answer returns false, as
    // listening has ended.
    if (srv.conns.empty()) return false;
    char text[128];
    std::snprintf(text, sizeof text, "There are %d connections open.\rDo you want to close them now?",
                  static_cast<int>(srv.conns.size()));
    if (owner().ask(text, bsYesNo, anNo) == anYes) policing.kickAddress("*");
    return false;
}

bool restartServer(ThttpSrv& srv) {
    // Bypasses startServer: no other port is tried and the statistics note no new start.
    const std::string port = srv.port();
    srv.stop();
    srv.setPort(port);
    return srv.start(listenAddress());
}

void installServerHooks(ThttpSrv& srv, Tstatistics& stats) {
    auto& h = optionsHooks();
    // Both lambdas hold references, so `srv` and `stats` must outlive the hooks.
    h.serverActive = [&srv] { return srv.active(); };
    h.setServerActive = [&srv, &stats](bool on) {
        if (!on)
            srv.stop();
        else if (!startServer(srv, stats))
            tellCannotOpenPort();
    };
}

} // namespace kiv
