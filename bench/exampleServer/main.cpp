// exampleServer: serves the regular files of one folder over HTTP with the server library alone.
//   exampleServer [--bind ADDRESS] [--port PORT] FOLDER
// Port 0 lets the system choose. Once listening it prints "listening on http://HOST:PORT/".
// SIGINT, SIGTERM and SIGHUP end it cleanly.

#include "folderServer.h"
#include "httpserver/httpSrv.h"
#include "platform/eventLoop.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

struct Toptions {
    std::string address = "127.0.0.1";
    std::string port = "8080";
    std::string folder;
};

const char usage[] = "usage: exampleServer [--bind ADDRESS] [--port PORT] FOLDER\n"
                     "Serves the files of FOLDER over HTTP (default 127.0.0.1 port 8080; port 0 lets\n"
                     "the system choose). ADDRESS \"*\" listens on every IPv4 address.\n";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "exampleServer: %s\n%s", message.c_str(), usage);
    std::exit(2);
}

bool validPort(std::string_view p) {
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    return std::stoi(std::string(p)) <= 65535;
}

Toptions parseArguments(int argc, char** argv) {
    Toptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (arg == "--port" || arg == "--bind") {
            if (i + 1 == argc) fail(std::string(arg) + " needs a value");
            (arg == "--port" ? options.port : options.address) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            fail("unknown option " + std::string(arg));
        } else if (options.folder.empty()) {
            options.folder = arg;
        } else {
            fail("only one folder can be served");
        }
    }
    if (options.folder.empty()) fail("no folder given");
    if (!validPort(options.port)) fail("the port must be a number from 0 to 65535");
    char* real = realpath(options.folder.c_str(), nullptr);
    struct stat st;
    if (!real || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) fail(options.folder + " is not a folder");
    options.folder = real;
    std::free(real);
    // The served paths are joined as folder + "/" + name; the root folder keeps no slash of its own.
    if (options.folder == "/") options.folder.clear();
    return options;
}

// The host to print for the listening address: loopback when it listens on every address.
std::string urlHost(const std::string& address) {
    if (address.empty() || address == "*" || address == "0.0.0.0") return "127.0.0.1";
    if (address.find(':') != std::string::npos) return "[" + address + "]";
    return address;
}

// Turns the ending signals into a quit of the loop, so the server's destructor closes every
// connection properly.
int watchEndingSignals(TeventLoop& loop) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) return -1;
    loop.watch(fd, ioRead, [&loop, fd](uint32_t) {
        signalfd_siginfo info;
        while (read(fd, &info, sizeof info) == sizeof info)
            loop.quit();
    });
    return fd;
}

int run(int argc, char** argv) {
    Toptions options = parseArguments(argc, argv);
    // A peer that vanishes mid-reply must not end the process: the send fails and the
    // connection closes.
    std::signal(SIGPIPE, SIG_IGN);
    TeventLoop& loop = mainLoop();
    int signals = watchEndingSignals(loop);
    {
        ThttpSrv srv;
        serveFolder(srv, options.folder);
        srv.setPort(options.port);
        if (!srv.start(options.address)) {
            std::fprintf(stderr, "exampleServer: cannot listen on %s port %s\n", options.address.c_str(),
                         options.port.c_str());
            return 1;
        }
        std::printf("listening on http://%s:%s/\n", urlHost(options.address).c_str(), srv.port().c_str());
        std::fflush(stdout);
        loop.run();
    }
    if (signals >= 0) {
        loop.unwatch(signals);
        close(signals);
    }
    return 0;
}

} // namespace
} // namespace kiv

int main(int argc, char** argv) {
    return kiv::run(argc, argv);
}
