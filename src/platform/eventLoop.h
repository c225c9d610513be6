#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace kiv {

// Readiness flags of a watched descriptor. The values are the kernel's epoll bits, so they can be
// passed straight through.
enum TioEvents : uint32_t {
    ioRead = 0x001,
    ioWrite = 0x004,
    ioError = 0x008,
    ioHangup = 0x010,
    ioPeerClosed = 0x2000,
};

// Something that wants to run once when the callback being dispatched returns: a socket that
// gathered several sends made during one step flushes them then with one system call.
class TdispatchEndClient {
public:
    virtual void dispatchEnded() = 0;

protected:
    ~TdispatchEndClient() = default;

private:
    friend class TeventLoop;
    bool dispatchEndPending_ = false; // keeps registering O(1) with many clients per dispatch
};

// A single-threaded reactor: descriptors on epoll, timers on one timerfd armed for the earliest
// deadline, deferred calls woken through an eventfd. Because timers and posts also make fd()
// readable, a toolkit can drive the loop by watching fd() and calling runOnce(0) when it is.
//
// Re-entrance: callbacks may call runOnce()/pumpMessages() again. Callbacks of a batch whose
// descriptor was unwatched meanwhile (also from a nested dispatch) are skipped, a watcher or a
// timer may be removed while its own callback runs, and a cancelled timer never fires. A
// descriptor must be unwatched before it is closed.
class TeventLoop {
public:
    using Tcallback = std::function<void()>;
    using TioCallback = std::function<void(uint32_t events)>; // events: TioEvents bits
    using TtimerId = uint64_t;                                // 0 is never a valid id
    using Tduration = std::chrono::steady_clock::duration;

    TeventLoop();
    ~TeventLoop();
    TeventLoop(const TeventLoop&) = delete;
    TeventLoop& operator=(const TeventLoop&) = delete;

    // The epoll descriptor; readable whenever something is ready to dispatch.
    int fd() const { return epollFd_; }

    // Watches `fd` for `events` (ioRead / ioWrite; errors and hang-ups are always reported).
    // Watching an fd already watched replaces its callback and events. Throws std::system_error
    // when the kernel refuses the descriptor.
    void watch(int fd, uint32_t events, TioCallback callback);
    void modify(int fd, uint32_t events);
    void unwatch(int fd); // no-op for an fd not watched
    // Forgets the watcher of a descriptor the caller is about to close: closing it takes it out
    // of epoll by itself, so this saves the system call.
    void unwatchClosing(int fd);
    bool watching(int fd) const { return watchers_.count(fd) != 0; }

    // Timers on the steady clock. A repeating timer keeps its cadence; ticks missed while the
    // loop was busy are skipped, not run in a burst.
    TtimerId addTimer(Tduration delay, Tcallback callback);
    TtimerId addRepeatingTimer(Tduration interval, Tcallback callback);
    void cancelTimer(TtimerId id); // no-op for 0, a fired one-shot or an unknown id
    bool timerPending(TtimerId id) const { return timers_.count(id) != 0; }

    // Runs `callback` from the loop soon, after the current callback returned, in posting order.
    void post(Tcallback callback);

    // Dispatches what is ready, waiting at most `timeout` for something to become ready
    // (negative: wait indefinitely). Returns whether any callback ran.
    bool runOnce(std::chrono::milliseconds timeout);
    // Dispatches until quit(). quit() makes the innermost run() return after the current
    // callback; called while no run() is active, it makes the next run() return at once.
    void run();
    void quit() { quitRequested_ = true; }

    // How many dispatches are in progress (0 outside callbacks, >1 when nested by pumping).
    int dispatchDepth() const { return depth_; }

    // An exception escaping a callback is caught by the loop, which then goes on; the handler
    // (by default one that prints it to standard error) decides what else happens.
    using TerrorHandler = std::function<void(std::exception_ptr)>;
    void setErrorHandler(TerrorHandler handler) { errorHandler_ = std::move(handler); }

    // `client->dispatchEnded()` is called once after the callback now running returns (at once
    // by the next runOnce when nothing is being dispatched). Registering twice before that is
    // one call. cancelDispatchEnd must be called before the client is destroyed.
    void requestDispatchEnd(TdispatchEndClient* client);
    void cancelDispatchEnd(TdispatchEndClient* client);

private:
    struct Twatcher;
    struct Ttimer;

    void dispatchIo(uint64_t watchId, uint32_t events);
    bool dispatchTimers();
    bool dispatchPosts();
    void runDispatchEnd();
    void armTimerFd();
    void wakeForPosts();
    void wake();
    TtimerId insertTimer(Tduration delay, Tduration interval, Tcallback callback);
    void reportError(std::exception_ptr error);
    template <class F> void invoke(F&& f);

    int epollFd_ = -1;
    int timerFd_ = -1;
    int eventFd_ = -1;
    bool eventFdSignalled_ = false;
    bool quitRequested_ = false;
    int depth_ = 0;
    int dispatchEndDepth_ = 0;
    uint64_t nextWatchId_ = 16; // ids below are reserved for the loop's own descriptors
    TtimerId nextTimerId_ = 1;
    std::chrono::steady_clock::time_point armedFor_{};
    std::unordered_map<int, std::shared_ptr<Twatcher>> watchers_;
    std::unordered_map<uint64_t, std::shared_ptr<Twatcher>> watchersById_;
    std::unordered_map<TtimerId, std::shared_ptr<Ttimer>> timers_;
    std::set<std::pair<std::chrono::steady_clock::time_point, TtimerId>> deadlines_;
    std::vector<Tcallback> posts_;
    std::vector<TdispatchEndClient*> dispatchEnd_;
    TerrorHandler errorHandler_;
};

// A timer owned by an object: cancelled when stopped, restarted or destroyed.
class Ttimer {
public:
    explicit Ttimer(TeventLoop& loop);
    ~Ttimer() { stop(); }
    Ttimer(const Ttimer&) = delete;
    Ttimer& operator=(const Ttimer&) = delete;

    void start(TeventLoop::Tduration interval, bool repeat, TeventLoop::Tcallback callback);
    void stop();
    bool active() const { return loop_.timerPending(id_); }

private:
    TeventLoop& loop_;
    TeventLoop::TtimerId id_ = 0;
};

// The process-wide message loop everything in the program runs on.
TeventLoop& mainLoop();

// Lets pending messages run: dispatches what the main loop has ready without waiting, then the
// hook (the desktop program's toolkit events). Safe to call from inside any callback.
void pumpMessages();
// Like pumpMessages(), but first waits up to `maxWait` for something to become ready; for loops
// that wait for a condition without spinning.
void pumpMessagesFor(std::chrono::milliseconds maxWait);
// Sets (or, with an empty function, clears) the hook pumpMessages() also runs.
void setPumpHook(std::function<void()> hook);

} // namespace kiv
