#include "platform/eventLoop.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace kiv {

static_assert(uint32_t(ioRead) == EPOLLIN && uint32_t(ioWrite) == EPOLLOUT && uint32_t(ioError) == EPOLLERR &&
              uint32_t(ioHangup) == EPOLLHUP && uint32_t(ioPeerClosed) == EPOLLRDHUP);

namespace {

// epoll data of the loop's own descriptors; watchers get ids from 16 upwards.
constexpr uint64_t timerFdId = 1;
constexpr uint64_t eventFdId = 2;
constexpr int maxEventsPerWait = 64;
constexpr int maxPostRounds = 8;

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

int checked(int result, const char* what) {
    if (result < 0) throwErrno(what);
    return result;
}

void addToEpoll(int epollFd, int fd, uint32_t events, uint64_t id) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    checked(epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev), "epoll_ctl add");
}

// Keeps the nesting depth right even when a callback throws through runOnce.
struct TdepthGuard {
    int& depth;
    explicit TdepthGuard(int& d) : depth(d) { ++depth; }
    ~TdepthGuard() { --depth; }
};

} // namespace

struct TeventLoop::Twatcher {
    int fd;
    uint64_t id;
    uint32_t events;
    TioCallback callback;
};

struct TeventLoop::Ttimer {
    std::chrono::steady_clock::time_point deadline;
    Tduration interval; // zero for a one-shot timer
    Tcallback callback;
};

TeventLoop::TeventLoop() {
    epollFd_ = checked(epoll_create1(EPOLL_CLOEXEC), "epoll_create1");
    timerFd_ = checked(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC), "timerfd_create");
    eventFd_ = checked(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd");
    addToEpoll(epollFd_, timerFd_, EPOLLIN, timerFdId);
    addToEpoll(epollFd_, eventFd_, EPOLLIN, eventFdId);
}

TeventLoop::~TeventLoop() {
    ::close(eventFd_);
    ::close(timerFd_);
    ::close(epollFd_);
}

void TeventLoop::watch(int fd, uint32_t events, TioCallback callback) {
    // A fresh record (and id) each time: a callback replaced while it runs stays alive until it
    // returns, and events fetched for the old registration are not given to the new one.
    auto watcher = std::make_shared<Twatcher>(Twatcher{fd, nextWatchId_++, events, std::move(callback)});
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = watcher->id;
    auto old = watchers_.find(fd);
    if (old != watchers_.end()) {
        // The kernel forgets a descriptor that was closed, so the old registration may be gone.
        if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev) < 0) {
            if (errno != ENOENT) throwErrno("epoll_ctl mod");
            checked(epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev), "epoll_ctl add");
        }
        watchersById_.erase(old->second->id);
        old->second = watcher;
    } else {
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) < 0) {
            if (errno != EEXIST) throwErrno("epoll_ctl add");
            checked(epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev), "epoll_ctl mod");
        }
        watchers_.emplace(fd, watcher);
    }
    watchersById_.emplace(watcher->id, std::move(watcher));
}

void TeventLoop::modify(int fd, uint32_t events) {
    auto it = watchers_.find(fd);
    if (it == watchers_.end()) throw std::logic_error("modify: descriptor not watched");
    Twatcher& w = *it->second;
    if (w.events == events) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = w.id;
    checked(epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev), "epoll_ctl mod");
    w.events = events;
}

void TeventLoop::unwatch(int fd) {
    if (!watching(fd)) return;
    unwatchClosing(fd);
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr); // fails harmlessly when already closed
}

void TeventLoop::unwatchClosing(int fd) {
    auto it = watchers_.find(fd);
    if (it == watchers_.end()) return;
    watchersById_.erase(it->second->id);
    watchers_.erase(it);
}

TeventLoop::TtimerId TeventLoop::insertTimer(Tduration delay, Tduration interval, Tcallback callback) {
    const TtimerId id = nextTimerId_++;
    const auto deadline = std::chrono::steady_clock::now() + delay;
    timers_.emplace(id, std::make_shared<Ttimer>(Ttimer{deadline, interval, std::move(callback)}));
    deadlines_.emplace(deadline, id);
    if (depth_ == 0) armTimerFd(); // inside a dispatch, runOnce arms it before returning
    return id;
}

TeventLoop::TtimerId TeventLoop::addTimer(Tduration delay, Tcallback callback) {
    return insertTimer(delay, Tduration::zero(), std::move(callback));
}

TeventLoop::TtimerId TeventLoop::addRepeatingTimer(Tduration interval, Tcallback callback) {
    if (interval <= Tduration::zero())
        throw std::invalid_argument("repeating timer needs a positive interval");
    return insertTimer(interval, interval, std::move(callback));
}

void TeventLoop::cancelTimer(TtimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    deadlines_.erase({it->second->deadline, id});
    timers_.erase(it);
    if (depth_ == 0) armTimerFd();
}

void TeventLoop::armTimerFd() {
    const auto want =
        deadlines_.empty() ? std::chrono::steady_clock::time_point{} : deadlines_.begin()->first;
    if (want == armedFor_) return;
    armedFor_ = want;
    itimerspec spec{};
    if (!deadlines_.empty()) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(want.time_since_epoch()).count();
        // steady_clock is CLOCK_MONOTONIC; a zero value would disarm, so the epoch rounds up.
        spec.it_value.tv_sec = ns / 1000000000;
        spec.it_value.tv_nsec = ns % 1000000000;
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    }
    timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void TeventLoop::post(Tcallback callback) {
    posts_.push_back(std::move(callback));
    // Inside a dispatch the loop runs the posts before it waits again; the wake-up is only
    // needed when nobody is dispatching (a toolkit waits on fd()).
    if (depth_ == 0) wakeForPosts();
}

void TeventLoop::wakeForPosts() {
    if (!posts_.empty()) wake();
}

void TeventLoop::wake() {
    if (eventFdSignalled_) return;
    const uint64_t one = 1;
    if (::write(eventFd_, &one, sizeof one) == sizeof one) eventFdSignalled_ = true;
}

void TeventLoop::requestDispatchEnd(TdispatchEndClient* client) {
    if (client->dispatchEndPending_) return;
    client->dispatchEndPending_ = true;
    dispatchEnd_.push_back(client);
    if (depth_ == 0) wake(); // nothing is dispatching: have the next runOnce come soon
}

void TeventLoop::cancelDispatchEnd(TdispatchEndClient* client) {
    if (!client->dispatchEndPending_) return;
    client->dispatchEndPending_ = false;
    for (auto& c : dispatchEnd_)
        if (c == client) c = nullptr;
}

void TeventLoop::runDispatchEnd() {
    // Clients may register again, or cancel others, while they run, and a client that pumps
    // runs this again nested: every level walks the one list by index, and only the outermost
    // empties it.
    ++dispatchEndDepth_;
    for (size_t i = 0; i < dispatchEnd_.size(); ++i) {
        TdispatchEndClient* c = dispatchEnd_[i];
        if (!c) continue;
        dispatchEnd_[i] = nullptr;
        c->dispatchEndPending_ = false;
        invoke([c] { c->dispatchEnded(); });
    }
    if (--dispatchEndDepth_ == 0) dispatchEnd_.clear();
}

void TeventLoop::reportError(std::exception_ptr error) {
    if (errorHandler_) {
        errorHandler_(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kiv: unhandled exception in a loop callback: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "kiv: unhandled exception in a loop callback\n");
    }
}

template <class F> void TeventLoop::invoke(F&& f) {
    try {
        f();
    } catch (...) {
        reportError(std::current_exception());
    }
}

void TeventLoop::dispatchIo(uint64_t watchId, uint32_t events) {
    auto it = watchersById_.find(watchId);
    if (it == watchersById_.end()) return; // unwatched earlier in this batch
    std::shared_ptr<Twatcher> w = it->second;
    invoke([&] { w->callback(events); });
    runDispatchEnd();
}

bool TeventLoop::dispatchTimers() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<TtimerId> due;
    for (auto it = deadlines_.begin(); it != deadlines_.end() && it->first <= now; ++it)
        due.push_back(it->second);
    for (TtimerId id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end()) continue; // cancelled by an earlier callback
        std::shared_ptr<Ttimer> t = it->second;
        if (t->deadline > now) continue;
        deadlines_.erase({t->deadline, id});
        if (t->interval > Tduration::zero()) {
            t->deadline += t->interval;
            if (t->deadline <= now) t->deadline = now + t->interval;
            deadlines_.emplace(t->deadline, id);
        } else {
            timers_.erase(it);
        }
        invoke([&] { t->callback(); });
        runDispatchEnd();
    }
    return !due.empty();
}

bool TeventLoop::dispatchPosts() {
    if (posts_.empty()) return false;
    // Only what was posted so far: what these callbacks post runs in the next round.
    std::vector<Tcallback> batch;
    batch.swap(posts_);
    for (auto& callback : batch) {
        invoke(callback);
        runDispatchEnd();
    }
    return true;
}

bool TeventLoop::runOnce(std::chrono::milliseconds timeout) {
    TdepthGuard depth(depth_);
    runDispatchEnd();
    armTimerFd();
    int waitMs = timeout.count() < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeout.count(), INT32_MAX));
    if (!posts_.empty()) waitMs = 0;
    epoll_event events[maxEventsPerWait];
    int n = epoll_wait(epollFd_, events, maxEventsPerWait, waitMs);
    if (n < 0) n = 0; // EINTR: a signal arrived; timers and posts are still checked below
    bool ran = false;
    for (int i = 0; i < n; ++i) {
        const uint64_t id = events[i].data.u64;
        if (id == timerFdId) {
            uint64_t expirations;
            (void)!::read(timerFd_, &expirations, sizeof expirations);
            armedFor_ = {}; // the kernel disarmed it; arm again for the next deadline
        } else if (id == eventFdId) {
            uint64_t count;
            (void)!::read(eventFd_, &count, sizeof count);
            eventFdSignalled_ = false;
        } else {
            dispatchIo(id, events[i].events);
            ran = true;
        }
    }
    ran = dispatchTimers() || ran;
    // A short chain of posts (a reply continuing after each send completes) finishes in this pass
    // without a round trip through the eventfd; longer chains resume on the next pass.
    for (int round = 0; round < maxPostRounds && dispatchPosts(); ++round)
        ran = true;
    armTimerFd();
    wakeForPosts();
    return ran;
}

void TeventLoop::run() {
    while (!quitRequested_)
        runOnce(std::chrono::milliseconds(-1));
    quitRequested_ = false;
}

Ttimer::Ttimer(TeventLoop& loop) : loop_(loop) {}

void Ttimer::start(TeventLoop::Tduration interval, bool repeat, TeventLoop::Tcallback callback) {
    stop();
    id_ = repeat ? loop_.addRepeatingTimer(interval, std::move(callback))
                 : loop_.addTimer(interval, std::move(callback));
}

void Ttimer::stop() {
    loop_.cancelTimer(id_);
    id_ = 0;
}

namespace {
std::function<void()>& pumpHook() {
    static std::function<void()> hook;
    return hook;
}
} // namespace

TeventLoop& mainLoop() {
    static TeventLoop loop;
    return loop;
}

void pumpMessages() {
    pumpMessagesFor(std::chrono::milliseconds(0));
}

void pumpMessagesFor(std::chrono::milliseconds maxWait) {
    mainLoop().runOnce(maxWait);
    // A copy: the hook may replace itself while it runs.
    if (auto hook = pumpHook()) hook();
}

void setPumpHook(std::function<void()> hook) {
    pumpHook() = std::move(hook);
}

} // namespace kiv
