#pragma once
// One running instance per user. The first start holds an exclusive lock on a file
// ($XDG_RUNTIME_DIR/kiv.lock, else /tmp/kiv-UID.lock) for its whole life and listens on a Unix
// domain socket beside it (the same name ending in ".sock"). A later start fails to take the
// lock and, when the options say so, writes its command line to that socket and ends; the
// first instance reads the text when the connection closes and hands it to `received`.
//
// The socket's folder is the user's own (the runtime folder) or the lock's name carries the
// user's id, and the socket itself is made readable and writable by its owner only, so no other
// user can hand a command line over. Main thread only.
#include "platform/eventLoop.h"

#include <functional>
#include <memory>
#include <string>

namespace kiv {

class TsingleInstance {
public:
    // Takes the lock when `active`; an inactive mechanism counts as the first instance.
    TsingleInstance(TeventLoop& loop, bool active);
    ~TsingleInstance();
    TsingleInstance(const TsingleInstance&) = delete;
    TsingleInstance& operator=(const TsingleInstance&) = delete;

    bool active() const { return isActive; }
    bool first() const { return isFirst; }
    // The system's text when the lock could not be taken or the socket not opened; "" when fine.
    const std::string& error() const { return errorText; }

    // The first instance: starts accepting hand-overs, each given to `received` once its sender
    // has closed. A hand-over longer than a megabyte is cut there.
    void listen(std::function<void(const std::string& text)> received);
    // A later instance: writes `text` to the first one. Failures go unseen, as the first
    // instance may be closing right now.
    void handOver(const std::string& text) const;

    static std::string lockPath();
    static std::string socketPath();

private:
    struct Tclient;
    void accept();
    void readFrom(int fd);

    TeventLoop& loop;
    bool isActive;
    bool isFirst = true;
    std::string errorText;
    int lockFd = -1;
    int listenFd = -1;
    std::function<void(const std::string&)> onReceived;
    std::vector<std::unique_ptr<Tclient>> clients;
};

} // namespace kiv
