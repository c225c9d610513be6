#include "app/singleInstance.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kiv {

namespace {

constexpr size_t maxHandOver = 1 << 20;

std::string systemError() {
    return std::strerror(errno);
}

std::string basePath() {
    // A runtime folder that is named but missing is made (it is ours alone); one that cannot be
    // made gives way to the temporary folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && *runtime && (stat(runtime, &st) == 0 || mkdir(runtime, 0700) == 0))
        return std::string(runtime) + "/kiv";
    return "/tmp/kiv-" + std::to_string(getuid());
}

bool fillAddress(sockaddr_un& address, const std::string& path) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Only a socket of our own user may receive our command line.
bool ownSocket(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid();
}

bool peerIsOwnUser(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == getuid();
}

} // namespace

struct TsingleInstance::Tclient {
    int fd;
    std::string text;
};

std::string TsingleInstance::lockPath() {
    return basePath() + ".lock";
}

std::string TsingleInstance::socketPath() {
    return basePath() + ".sock";
}

TsingleInstance::TsingleInstance(TeventLoop& loop, bool active) : loop(loop), isActive(active) {
    if (!active) return;
    // O_NOFOLLOW: in a shared temporary folder the name might be a link planted by someone else.
    lockFd = open(lockPath().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st;
    if (lockFd >= 0 && (fstat(lockFd, &st) != 0 || st.st_uid != getuid())) {
        close(lockFd);
        lockFd = -1;
        errno = EPERM;
    }
    if (lockFd < 0) {
        errorText = systemError();
        return;
    }
    if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EWOULDBLOCK)
        isFirst = false;
    else
        errorText = systemError();
}

TsingleInstance::~TsingleInstance() {
    for (auto& c : clients) {
        loop.unwatch(c->fd);
        close(c->fd);
    }
    if (listenFd >= 0) {
        loop.unwatch(listenFd);
        close(listenFd);
        unlink(socketPath().c_str());
    }
    if (lockFd >= 0) close(lockFd);
}

void TsingleInstance::listen(std::function<void(const std::string&)> received) {
    if (!isActive || !isFirst || listenFd >= 0) return;
    onReceived = std::move(received);
    const std::string path = socketPath();
    sockaddr_un address;
    if (!fillAddress(address, path)) {
        errorText = "the socket's path is too long: " + path;
        return;
    }
    // We hold the lock, so a socket left there belongs to an instance that is gone.
    unlink(path.c_str());
    listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const mode_t old = umask(0177);
    const bool bound =
        listenFd >= 0 && bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(old);
    if (!bound || ::listen(listenFd, 8) != 0) {
        errorText = systemError();
        if (listenFd >= 0) close(listenFd);
        listenFd = -1;
        return;
    }
    loop.watch(listenFd, ioRead, [this](uint32_t) { accept(); });
}

void TsingleInstance::accept() {
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (!peerIsOwnUser(fd)) {
            close(fd);
            continue;
        }
        clients.push_back(std::make_unique<Tclient>(Tclient{fd, {}}));
        loop.watch(fd, ioRead, [this, fd](uint32_t) { readFrom(fd); });
    }
}

void TsingleInstance::readFrom(int fd) {
    auto it = std::find_if(clients.begin(), clients.end(), [fd](const auto& c) { return c->fd == fd; });
    if (it == clients.end()) return;
    Tclient& client = **it;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        if (client.text.size() < maxHandOver)
            client.text.append(chunk, std::min(static_cast<size_t>(n), maxHandOver - client.text.size()));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // The sender closed (or failed): the text is complete. The client goes before the callback,
    // which may let events run.
    std::string text = std::move(client.text);
    loop.unwatch(fd);
    close(fd);
    clients.erase(it);
    if (onReceived) onReceived(text);
}

void TsingleInstance::handOver(const std::string& text) const {
    const std::string path = socketPath();
    sockaddr_un address;
    if (!ownSocket(path) || !fillAddress(address, path)) return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // A first instance that hangs must not hold this one for ever.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        size_t sent = 0;
        while (sent < text.size()) {
            ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    }
    close(fd);
}

} // namespace kiv
