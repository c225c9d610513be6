#pragma once
// The headless program as the end-to-end tests start it: a temporary home, options folder and
// shared folder, kivd on 127.0.0.1 with a port the system chose, and clients that talk to it.
#include "support/commandOutput.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kiv {

// A folder under the system's temporary folder, removed with everything in it at the end.
class TtempFolder {
public:
    TtempFolder();
    ~TtempFolder();
    TtempFolder(const TtempFolder&) = delete;
    TtempFolder& operator=(const TtempFolder&) = delete;
    const std::filesystem::path& path() const { return root; }
    // Writes `content` to `relative` below the folder, creating the folders between.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path root;
};

// How to start kivd when the defaults do not fit.
struct TkivdLaunch {
    std::filesystem::path program = KIV_BUILD_DIR "/kivd";
    std::filesystem::path workingDirectory = {}; // empty: the test's own
    std::vector<std::string> environment = {};   // extra "NAME=value" entries
};

// One run of build/kivd. Its standard output and error are read through one pipe; HOME,
// XDG_CONFIG_HOME and XDG_RUNTIME_DIR point into `home`, so no store of the person running the
// tests is touched and runs side by side do not see each other as instances of one program.
class TkivdProcess {
public:
    // Starts kivd with "-i options", "-c listen-on=127.0.0.1", "--port 0", then `args`.
    TkivdProcess(const std::filesystem::path& home, const std::filesystem::path& options,
                 const std::vector<std::string>& args, const TkivdLaunch& launch = {});
    ~TkivdProcess(); // kills the process when it still runs
    TkivdProcess(const TkivdProcess&) = delete;
    TkivdProcess& operator=(const TkivdProcess&) = delete;

    // Waits (at most 10 s) for the line saying where it listens; 0 when it did not come.
    int waitForPort();
    // Waits (at most 10 s) for the program to end: the exit status (128 + the signal for a
    // signal), -1 without an end.
    int waitExit();
    // Sends SIGTERM, then waitExit().
    int terminate();
    // Everything printed so far.
    const std::string& output();

private:
    void readOutput(std::chrono::milliseconds wait);
    pid_t pid = -1;
    int out = -1;
    std::string printed;
};

// A reply as it came over the wire.
struct Treply {
    std::string statusLine; // without the line break
    std::string header;     // the header lines after the status line
    std::string body;
    int status() const;
    // The value of the first header line with this name (ignoring case), "" when none.
    std::string headerValue(const std::string& name) const;
};

// Sends `request` (a complete request; "Connection: close" is the caller's) to 127.0.0.1:port
// and reads the reply until the server closes. An empty status line when nothing came.
Treply exchange(int port, const std::string& request);
// The bytes of a GET of `target` with extra header lines (each ending with "\r\n").
std::string getRequest(int port, const std::string& target, const std::string& headers = {});
// Sends that request.
Treply get(int port, const std::string& target, const std::string& headers = {});

} // namespace kiv
