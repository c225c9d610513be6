#include "app/headless.h"

#include "app/commandActions.h"
#include "app/errorReport.h"
#include "app/programState.h"
#include "app/programTimer.h"
#include "app/singleInstance.h"
#include "app/uninstall.h"
#include "handling/archives.h"
#include "handling/banList.h"
#include "handling/connData.h"
#include "handling/deletion.h"
#include "handling/dispatch.h"
#include "handling/eventHooks.h"
#include "handling/fileServing.h"
#include "handling/pages.h"
#include "handling/policing.h"
#include "handling/serverControl.h"
#include "handling/uploads.h"
#include "httpserver/httpSrv.h"
#include "httpserver/localAddresses.h"
#include "options/log.h"
#include "options/optionsPlaces.h"
#include "options/optionsSession.h"
#include "options/optionsText.h"
#include "options/settings.h"
#include "options/statistics.h"
#include "platform/eventLoop.h"
#include "scripting/events.h"
#include "scripting/templates.h"
#include "scripting/variables.h"
#include "util/encodings.h"
#include "util/files.h"
#include "util/ownerInterface.h"
#include "util/version.h"
#include "vfs/accounts.h"
#include "vfs/additions.h"
#include "vfs/file.h"
#include "vfs/tree.h"
#include "vfs/urls.h"
#include "vfs/vfsSession.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kiv {

namespace {

namespace fs = std::filesystem;

// How long the closing path waits for open connections to go.
constexpr auto closingWait = std::chrono::seconds(5);

// SIGTERM, SIGINT and SIGHUP end the session: the run ends through the loop at once, so the
// closing path runs on the main thread like everything else, and an unsaved file system goes
// to "~temp.vfs". The signals stay blocked for the life of the object.
class TendingSignals {
public:
    explicit TendingSignals(TeventLoop& loop) : loop(loop) {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
        if (fd < 0) return;
        loop.watch(fd, ioRead, [this](uint32_t) {
            signalfd_siginfo info;
            while (read(fd, &info, sizeof info) == sizeof info) {
                programState().shuttingDown = true;
                programState().quitRequested = true;
                this->loop.quit();
            }
        });
    }
    ~TendingSignals() {
        if (fd < 0) return;
        loop.unwatch(fd);
        close(fd);
    }
    TendingSignals(const TendingSignals&) = delete;
    TendingSignals& operator=(const TendingSignals&) = delete;

private:
    TeventLoop& loop;
    int fd = -1;
};

int fail(const std::string& message, int code) {
    std::fprintf(stderr, "kivd: %s\n", message.c_str());
    return code;
}

std::string absoluteFrom(const std::string& start, const std::string& path) {
    return fs::path(path).is_absolute() ? path : (fs::path(start) / path).lexically_normal().string();
}

// The first path left on the command line that does not exist; "" when all do.
std::string missingPath(const TcommandLine& list) {
    for (const std::string& path : argumentPaths(list)) {
        std::error_code error;
        if (!fs::exists(path, error)) return path;
    }
    return "";
}

// The folders, then "-i" of the command line (taken off it).
void setupFolders(TcommandLine& list) {
    setupOptionsPlaces(programFolder(), "");
    TprogramCommands commands(nullptr);
    commands.startFolder = list.front();
    applyCommandLine(list, "i", commands);
}

// A later start: whether the stored options of its options folder ask for one instance.
bool storedOnlyOneInstance(TcommandLine list) {
    setupFolders(list);
    std::optional<TstoredOptions> stored = loadOptionsText();
    if (!stored) return false;
    const std::string key = "only-1-instance=";
    size_t at = stored->text.find(key);
    while (at != std::string::npos && at > 0 && stored->text[at - 1] != '\n' && stored->text[at - 1] != '\r')
        at = stored->text.find(key, at + 1);
    if (at == std::string::npos) return false;
    size_t from = at + key.size();
    std::string value = stored->text.substr(from, stored->text.find_first_of("\r\n", from) - from);
    for (char& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value == "yes";
}

// The options in the order of start-up: folders and "-i", built-in values, defaults, the
// stored text. Returns whether a stored text was found.
bool loadOptions(TcommandLine& list) {
    setupFolders(list);
    const ToptionsPlaces& places = optionsPlaces();
    setErrorReportFile(
        (places.writableFolder == places.programFolder ? places.programFolder : places.optionsFolder) +
        "ExceptionsLog.txt");
    std::error_code ignored;
    fs::current_path(programFolder(), ignored);
    assignBuiltinOptions();
    installAccountOptions();
    installBanListHooks();
    installIniTable();
    initTemplates();
    installEventScripts();
    captureDefaultOptionsText();
    return loadStoredOptions();
}

// Messages for the owner and the log both reach standard output.
void routeLogToOutput() {
    echoToStream(theLog().screen, stdout);
    headlessOwner().setLogSink([](const std::string& line) { addLog(line); });
}

// Everything that lives for the run, created in the order of start-up.
struct Tprogram {
    ThttpSrv srv;
    Tpolicing policing{srv};
    TprogramTimer timer{mainLoop(), policing};
    std::string urlAddress;

    Tprogram() {
        theStatistics().srv = &srv;
        srv.onEvent = onServerEvent;
        Tpolicing::Thooks& h = policing.hooks;
        h.getPage = [](std::string_view section, TconnData& data) { getPage(section, data); };
        h.downloadScript = [](TconnData& data) { runEventScript(eventDownload, &data); };
        h.quit = [] { mainLoop().quit(); };
        installUploadHooks(policing);
        installArchiveHook();
        installDeletionHook();
        servingHooks().eventScript = [](std::string_view event, TconnData& data) {
            return runEventScript(event, &data);
        };
        urlEnvironment().port = [this] { return srv.port(); };
        urlEnvironment().address = [this] { return urlAddress; };
    }
    ~Tprogram() {
        urlEnvironment() = TurlEnvironment{[] { return settings().port; }, [] { return settings().ip; }};
        servingHooks().eventScript = nullptr;
        dispatchHooks() = TdispatchHooks();
        theStatistics().srv = nullptr;
        srv.onEvent = nullptr;
    }
    Tprogram(const Tprogram&) = delete;
    Tprogram& operator=(const Tprogram&) = delete;

    // "--port" serves this run only: the options keep the port they had.
    bool listen(const std::string& port) {
        std::string configured = settings().port;
        if (!port.empty()) settings().port = port;
        bool ok = startServer(srv, theStatistics());
        settings().port = configured;
        const Tsettings& s = settings();
        urlAddress = urlAddressFor(s.listenOn, s.ip, localIpv4Addresses(), preferredAddress());
        return ok;
    }

    // Saves, runs "quit", then stops listening, lets every connection close and frees the
    // records.
    void close() {
        timer.stop();
        theStatistics().storeTo(settings());
        saveOptionsAtExit();
        runEventScript(eventQuit);
        srv.stop();
        srv.disconnectAll(true);
        auto deadline = std::chrono::steady_clock::now() + closingWait;
        while ((!srv.conns.empty() || !srv.disconnecting.empty()) &&
               std::chrono::steady_clock::now() < deadline)
            pumpMessagesFor(std::chrono::milliseconds(10));
        policing.disposeClosed();
    }
};

} // namespace

std::string urlAddressFor(const std::string& listenOn, const std::string& ip,
                          const std::vector<std::string>& local, const std::string& preferred) {
    if (!listenOn.empty()) return listenOn;
    if (!ip.empty() && std::find(local.begin(), local.end(), ip) != local.end()) return ip;
    return preferred.empty() ? "127.0.0.1" : preferred;
}

int runHeadless(const TheadlessArguments& args) {
    // A client that vanishes mid-reply must not end the process: the send fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::error_code error;
    const std::string start = fs::current_path(error).string();
    std::string missing;
    const std::vector<std::string> paths = sharedPaths(args, start, missing);
    if (!missing.empty()) return fail("no such file or folder: " + missing, 2);

    TendingSignals signals(mainLoop());
    routeLogToOutput();
    loadOptions(args, start);
    Tprogram program;
    // Folders given on the command line become real folders of the root, read from disk live.
    for (const std::string& path : paths)
        addToTree(createFile(path), nullptr);
    if (!settings().active)
        return fail("the server is switched off in the options (-c active=yes turns it on)", 1);
    if (!program.listen(args.port)) return fail(cannotOpenPortMessage(portOwnerProgram(settings().port)), 1);
    std::printf("KIV listening on http://%s:%s/\n", program.urlAddress.c_str(), program.srv.port().c_str());
    std::fflush(stdout);
    program.timer.start();
    startEventScripts();
    mainLoop().run();
    program.close();
    return 0;
}

} // namespace kiv
