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
#include "handling/fileServing.h"
#include "handling/pages.h"
#include "handling/policing.h"
#include "handling/serverControl.h"
#include "handling/uploads.h"
#include "httpserver/httpSrv.h"
#include "httpserver/localAddresses.h"
#include "options/log.h"
#include "options/optionsHooks.h"
#include "options/optionsPlaces.h"
#include "options/optionsSession.h"
#include "options/optionsStore.h"
#include "options/optionsText.h"
#include "options/settings.h"
#include "options/statistics.h"
#include "platform/eventLoop.h"
#include "scripting/eventHooks.h"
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
#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sys/signalfd.h>
#include <unistd.h>
#include <utility>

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

// Messages written for a message box break their lines with a bare CR, which on a terminal
// would write the second line over the first.
int fail(std::string message, int code) {
    std::replace(message.begin(), message.end(), '\r', ' ');
    std::fprintf(stderr, "kivd: %s\n", message.c_str());
    return code;
}

// The first path left on the command line that does not exist; "" when all do. A file system
// whose backup is there counts as there: loading it offers the backup.
std::string missingPath(const TcommandLine& list) {
    for (const std::string& path : argumentPaths(list)) {
        std::error_code error;
        const bool backedUp = endsWithVfs(path) && fs::exists(backupFileOf(path), error);
        if (!fs::exists(path, error) && !backedUp) return path;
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
        timer.quitHandler = [] { mainLoop().quit(); };
        theStatistics().srv = &srv;
        srv.onEvent = onServerEvent;
        Tpolicing::Thooks& h = policing.hooks;
        h.getPage = [](std::string_view section, TconnData& data) { getPage(section, data); };
        h.downloadScript = [](TconnData& data) { runEventScript(eventDownload, &data); };
        h.quit = [] { programState().quitRequested = true; };
        installUploadHooks(policing);
        installArchiveHook();
        installDeletionHook();
        servingHooks().eventScript = [](std::string_view event, TconnData& data) {
            return runEventScript(event, &data);
        };
        urlEnvironment().port = [this] { return srv.port(); };
        urlEnvironment().address = [this] { return urlAddress; };
        // The server and the limiters follow the options: those loaded at start, and every
        // text applied later.
        policing.optionsApplied();
        optionsHooks().applied = [this](bool) { policing.optionsApplied(); };
    }
    ~Tprogram() {
        optionsHooks().applied = nullptr;
        optionsHooks().setServerActive = nullptr;
        portOfThisRun().clear();
        urlEnvironment() = TurlEnvironment{[] { return settings().port; }, [] { return settings().ip; }};
        servingHooks().eventScript = nullptr;
        dispatchHooks() = TdispatchHooks();
        theStatistics().srv = nullptr;
        srv.onEvent = nullptr;
    }
    Tprogram(const Tprogram&) = delete;
    Tprogram& operator=(const Tprogram&) = delete;

    // "--port" serves this run only, every start of it included: the options keep the port
    // they had. The port bound for "0" stays the run's, so its address stays the same.
    bool listen(const std::string& port) {
        portOfThisRun() = port;
        bool ok = startServer(srv, theStatistics());
        if (ok && !port.empty()) portOfThisRun() = srv.port();
        const Tsettings& s = settings();
        urlAddress = urlAddressFor(s.listenOn, s.ip, localIpv4Addresses(), preferredAddress());
        return ok;
    }

    void announce() const {
        std::printf("KIV listening on http://%s:%s/\n", urlAddress.c_str(), srv.port().c_str());
        std::fflush(stdout);
    }

    // The options may switch the server off and on again (a later start's "-c active=..."):
    // each time it listens again, the line says where.
    void announceEveryStart() {
        auto& hook = optionsHooks().setServerActive;
        hook = [this, serverSwitch = std::move(hook)](bool on) {
            const bool wasActive = srv.active();
            serverSwitch(on);
            if (on && !wasActive && srv.active()) announce();
        };
    }

    // With find-external-on-startup: the address found becomes the URL address.
    void findExternalAddress() {
        std::string found = startupHooks().findExternalAddress ? startupHooks().findExternalAddress() : "";
        if (found.empty())
            owner().status("Search for external address failed", 30);
        else
            urlAddress = found;
    }

    // The closing: the file system saved as configured, "quit", the options saved, then the
    // server stops, every connection is let go and the records are freed.
    void close() {
        TprogramState& state = programState();
        state.closing = true;
        // Nobody can answer here, so the question before discarding has no Cancel.
        confirmDiscard(state.shuttingDown ? drSessionEnding : drQuitQuietly);
        runEventScript(eventQuit);
        timer.stop();
        theStatistics().storeTo(settings());
        saveOptionsAtExit();
        srv.stop();
        srv.disconnectAll(true);
        // The listener's end is reported through the loop: "server stop" is logged and its
        // script runs even when no connection is left to wait for below.
        pumpMessages();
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

TstartupHooks& startupHooks() {
    static TstartupHooks hooks;
    return hooks;
}

std::string programTitle() {
    return std::string("KIV ") + kivVersion + " (" + kivBuild + ")";
}

bool singleInstanceWanted(const TheadlessArguments& args) {
    const char* off = std::getenv("KIV_NO_SINGLE_INSTANCE");
    return !args.noSingleInstance && !(off && std::string_view(off) == "1");
}

namespace {

// Command lines handed over by later starts. One that arrives before start-up has finished (the
// socket listens from the first moment, so no later start is turned away) waits for its end.
class ThandOvers {
public:
    explicit ThandOvers(std::function<void()> uninstaller) : uninstaller(std::move(uninstaller)) {}
    void receive(const std::string& text) {
        if (ready)
            runCommandLine(handOverList(text), uninstaller);
        else
            waiting.push_back(text);
    }
    void startUpDone() {
        ready = true;
        for (const std::string& text : std::exchange(waiting, {}))
            runCommandLine(handOverList(text), uninstaller);
    }

private:
    std::function<void()> uninstaller;
    std::vector<std::string> waiting;
    bool ready = false;
};

// The steps of start-up that follow the options, up to the line that says where we listen.
// The exit code when the program cannot serve, else nothing.
std::optional<int> startServing(Tprogram& program, const TcommandLine& list, const std::string& port,
                                bool storedOptions) {
    if (!storedOptions) settings().active = true;
    if (!settings().active)
        return fail("the server is switched off in the options (-c active=yes turns it on)", 1);
    if (!program.listen(port))
        return fail(cannotOpenPortMessage(portOwnerProgram(port.empty() ? settings().port : port)), 1);
    installServerHooks(program.srv, theStatistics());
    program.announceEveryStart();
    if (settings().findExternalOnStartup) program.findExternalAddress();
    if (settings().copyUrlOnStart) owner().setClipboardText(vfs().root().fullURL());
    recoverAtStartup();
    openArguments(list);
    // What the command line adds is there before anyone is told where to find it.
    addPendingPaths(nullptr);
    program.announce();
    return std::nullopt;
}

} // namespace

int runHeadless(const TheadlessArguments& args) {
    // A client that vanishes mid-reply must not end the process: the send fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    TcommandLine list = args.list;
    const std::string programPath = list[1];

    TsingleInstance single(mainLoop(), singleInstanceWanted(args));
    auto uninstaller = [&single, programPath] { uninstall(single.active(), programPath); };
    ThandOvers handOvers(uninstaller);
    single.listen([&handOvers](const std::string& text) { handOvers.receive(text); });
    if (!single.error().empty()) return fail("monoLib error: " + single.error(), 1);
    if (!single.first() && storedOnlyOneInstance(list)) {
        single.handOver(handOverText(list));
        return 0;
    }
    installErrorReport(programTitle(), programPath);

    TendingSignals signals(mainLoop());
    routeLogToOutput();
    const bool stored = loadOptions(list);
    // Without stored options there was nothing to consult above; the options now in force
    // decide. The command line goes to the running instance rather than being dropped.
    if (!single.first() && settings().only1Instance) {
        single.handOver(handOverText(list));
        return 0;
    }
    TprogramCommands commands(uninstaller);
    commands.startFolder = list.front();
    applyCommandLine(list, "", commands);
    const std::string missing = missingPath(list);
    if (!missing.empty()) return fail("no such file or folder: " + missing, 2);
    theStatistics().loadFrom(settings());

    Tprogram program;
    if (!programState().quitRequested) {
        if (std::optional<int> failed = startServing(program, list, args.port, stored)) return *failed;
        handOvers.startUpDone();
    }
    if (!programState().quitRequested) {
        program.timer.start();
        startEventScripts();
        forceFaultForTesting(std::getenv("KIV_TEST_FAULT"));
        mainLoop().run();
    }
    program.close();
    return 0;
}

} // namespace kiv
