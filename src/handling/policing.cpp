#include "handling/policing.h"

#include "handling/banList.h"
#include "handling/connData.h"
#include "httpserver/httpConn.h"
#include "httpserver/httpSrv.h"
#include "options/settings.h"
#include "options/statistics.h"
#include "platform/asyncSocket.h"
#include "platform/clock.h"
#include "scripting/serverAccess.h"
#include "util/addressMasks.h"
#include "util/dates.h"
#include "util/ownerInterface.h"
#include "vfs/accounts.h"
#include "vfs/file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace kiv {

namespace {

constexpr double secondsPerDay = 86400;

Tpolicing* current = nullptr;

template <class T> void eraseValue(std::vector<T*>& list, const T* value) {
    std::erase(list, value);
}

// Every connection the server still holds, open or closed.
template <class F> void eachServerConn(ThttpSrv& srv, F f) {
    for (auto* list : {&srv.conns, &srv.disconnecting, &srv.offlines}) {
        std::vector<ThttpConn*> snapshot = *list;
        for (ThttpConn* c : snapshot)
            f(*c);
    }
}

// Takes a limiter off the server and off every connection before it goes.
void forgetLimiter(ThttpSrv& srv, const TspeedLimiter* limiter) {
    eraseValue(srv.limiters, limiter);
    eachServerConn(srv, [&](ThttpConn& c) { eraseValue(c.limiters, limiter); });
}

void addOnce(std::vector<TspeedLimiter*>& list, TspeedLimiter* limiter) {
    if (std::find(list.begin(), list.end(), limiter) == list.end()) list.push_back(limiter);
}

bool accountHasNoLimits(const Taccount* account) {
    return account && accountRecursive(account, hasNoLimits) != nullptr;
}

bool allowedHostChar(char c) {
    return c == '-' || c == '.' || c == ':' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

// A limit that is set and that `count` goes past.
bool exceeds(int64_t limit, int count) {
    return limit > 0 && count > limit;
}

// The value from `from` up to (not including) the first `stop`, or to the end.
std::string_view upTo(std::string_view s, size_t from, char stop) {
    s.remove_prefix(from);
    return s.substr(0, s.find(stop));
}

} // namespace

// ---------------------------------------------------------------- pure helpers

// Browsers that name themselves first give "Name/version"; those that hide inside another's
// agent string ("Mozilla/4.0 (compatible; MSIE 6.0; ...)") give their own token up to the next
// ";". The order matters: many agents carry several of these names. Angle brackets go in every
// case, since the text is shown and logged as it stands.
namespace {

std::string shortAgentOf(std::string_view userAgent) {
    static constexpr std::string_view tokens[] = {"Crazy Browser", "iPhone", "iPod", "iPad",   "Chrome",
                                                  "WebKit",        "Opera",  "MSIE", "Mozilla"};
    std::string_view result = userAgent;
    for (std::string_view token : tokens) {
        auto at = userAgent.find(token);
        if (at == std::string_view::npos) continue;
        result = at == 0 ? upTo(userAgent, 0, ' ') : upTo(userAgent, at, ';');
        break;
    }
    std::string out(result);
    std::erase_if(out, [](char c) { return c == '<' || c == '>'; });
    return out;
}

} // namespace

std::string shortAgent(std::string_view userAgent) {
    // The answer for the agent asked about last: a client sends the same one with every
    // request. It depends on the text alone, which is the key.
    static std::string lastAgent, lastShort;
    static bool kept = false;
    if (kept && userAgent == lastAgent) return lastShort;
    lastShort = shortAgentOf(userAgent);
    lastAgent.assign(userAgent);
    kept = true;
    return lastShort;
}

std::string hostCharacters(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (allowedHostChar(c)) out += c;
    return out;
}

std::string requestHost(const ThttpConn& conn, std::string_view forwardedMask) {
    std::string host;
    if (!forwardedMask.empty() && addressMaskMatch(forwardedMask, conn.address))
        host = conn.getHeader("x-forwarded-host");
    if (host.empty()) host = conn.getHeader("host");
    return hostCharacters(host);
}

std::string downloadLimitReason(const Tsettings& s, const TdownloadCounts& n) {
    if (exceeds(s.maxContemporaryDls, n.all) || exceeds(s.maxContemporaryDlsIp, n.fromAddress))
        return reasonMaxDownloads;
    if (exceeds(s.maxIpsDownloading, n.addressesDownloading)) return reasonMaxAddressesDownloading;
    if (s.preventLeeching && n.sameFileFromAddress >= 2) return reasonLeeching;
    return {};
}

bool connectionLimitsExceeded(const Tsettings& s, const TconnectionCounts& n) {
    return exceeds(s.maxConnections, n.all) || exceeds(s.maxConnectionsByIp, n.fromAddress) ||
           exceeds(s.maxIps, n.addresses);
}

// ---------------------------------------------------------------- TperIp

TperIp::TperIp(ThttpSrv& srv) : srv(srv) {
    srv.limiters.push_back(&limiter);
}

TperIp::~TperIp() {
    forgetLimiter(srv, &limiter);
}

// ---------------------------------------------------------------- Tpolicing

Tpolicing::Tpolicing(ThttpSrv& srv) : Tpolicing(srv, programClock()) {}

Tpolicing::Tpolicing(ThttpSrv& srv, Tclock& clock)
    : srv(srv), clock(clock), lastDownloadActivity(clock.steadyNow()) {
    srv.autoFreeDisconnected = false;
    srv.limiters.push_back(&globalLimiter);
    applySpeedLimit();
    current = this;
    serverAccess() = {&srv,
                      [this](std::string_view ip, std::string_view user, const Tfile* node) {
                          return downloads(ip, user, node);
                      },
                      [this](std::string_view address, double kbPerSecond) {
                          perIp(std::string(address)).limiter.setMaxSpeed(limiterSpeed(kbPerSecond));
                      }};
}

Tpolicing::~Tpolicing() {
    if (current == this) {
        current = nullptr;
        serverAccess() = {};
    }
    // Records of connections the server still holds go now; the server frees the connections
    // itself from here on, and finds no record on them.
    for (TconnData* d : disposal)
        delete d; // detaches itself from its connection
    eachServerConn(srv, [](ThttpConn& c) { delete connDataOf(c); });
    srv.autoFreeDisconnected = true;
    perIps.clear();
    forgetLimiter(srv, &globalLimiter);
}

double Tpolicing::now() const {
    auto utc = clock.utcNow();
    return toDateTime(utc) + static_cast<double>(clock.utcOffset(utc).count()) / secondsPerDay;
}

TconnData& Tpolicing::connected(ThttpConn& conn) {
    TconnData& data = attachConnData(conn, now());
    if (conn.socket) conn.socket->setNoDelay(true);
    addOnce(conn.limiters, &globalLimiter);
    // The send buffer is left to the kernel. Linux grows each socket's buffer with the
    // connection's speed, which is what a larger buffer for fast senders is for; setting
    // SO_SNDBUF switches that growth off, and a fixed buffer of some ten kilobytes stalls every
    // big reply on the receiver's delayed acknowledgements (a 1 GiB download on loopback went
    // from 4.4 GB/s to 0.66 GB/s, a 3.6 MB page took 0.6 s to leave). "-B" still sets a size.
    data.requestKind = rkConnected;
    banCheck(data);
    return data;
}

void Tpolicing::touch(TconnData& data) {
    data.lastActivity = now();
}

void Tpolicing::disconnected(TconnData& data) {
    if (hooks.abandonUpload) hooks.abandonUpload(data);
    if (!settings().leaveDisconnectedConnections) {
        queueForDisposal(data);
        return;
    }
    double seconds = (now() - data.time) * secondsPerDay;
    data.averageSpeed =
        seconds > 0 && data.conn ? static_cast<double>(data.conn->bodyBytesSent) / seconds : 0;
}

void Tpolicing::leaveDisconnectedChanged() {
    if (settings().leaveDisconnectedConnections) return;
    for (ThttpConn* c : std::vector<ThttpConn*>(srv.offlines))
        if (TconnData* d = connDataOf(*c)) queueForDisposal(*d);
}

void Tpolicing::queueForDisposal(TconnData& data) {
    if (data.toDelete) return;
    data.toDelete = true;
    disposal.push_back(&data);
}

void Tpolicing::disposeClosed() {
    // Removing a window line may run pending events, which may queue more records: walk a copy
    // and take each record off the list before freeing it.
    std::vector<TconnData*> snapshot = disposal;
    for (TconnData* d : snapshot) {
        if (std::find(disposal.begin(), disposal.end(), d) == disposal.end()) continue;
        if (d->conn && d->conn->isLocked()) continue;
        eraseValue(disposal, d);
        if (hooks.removeFromWindow)
            hooks.removeFromWindow(*d);
        else
            owner().connectionChanged(d);
        d->releaseLastFile();
        if (ThttpConn* c = d->conn) {
            c->data = nullptr;
            d->conn = nullptr;
            ThttpConn::destroy(c);
        }
        delete d;
    }
}

// ---------------------------------------------------------------- checks

void Tpolicing::banCheck(TconnData& data) {
    data.banState = bnNone;
    if (hooks.selfTestExempt && hooks.selfTestExempt(data.address)) return;
    if (overLimits(data)) data.banState = bnOverLimits;
    if (!isBanned(data)) return;
    data.disconnectReason = reasonBanned;
    data.banState = bnBanned;
    if (settings().noReplyBan && data.conn) data.conn->reply.mode = rmClose;
}

bool Tpolicing::isBanned(TconnData& data) {
    const TbanEntry* ban = findBan(banList(), data.address);
    if (!ban) return false;
    data.banReason = ban->comment;
    return true;
}

// The account comes from the request itself: the handler sets `account` only after this check,
// and a record's `account` is still the previous request's, which would let a no-limits
// account's first request on a connection be refused.
bool Tpolicing::overLimits(const TconnData& data) const {
    if (data.conn && accountHasNoLimits(findAccount(data.conn->request.user, false))) return false;
    // A count is taken only for a limit that is set: an unset one ignores it, and counting walks
    // every connection at every request.
    const Tsettings& s = settings();
    TconnectionCounts n;
    n.all = static_cast<int>(srv.conns.size());
    if (s.maxConnectionsByIp > 0) n.fromAddress = connectionsFrom(data.address);
    if (s.maxIps > 0) n.addresses = distinctAddresses(false, false);
    return connectionLimitsExceeded(s, n);
}

// The counts include the request under test (its countAsDownload is set). Whatever the limits
// decide, the event script "download" has the last word; a refusal it made up itself gets the
// generic "deny" page, one of the limits the page that says so.
bool Tpolicing::downloadLimitsRefuse(TconnData& data) {
    data.disconnectReason.clear();
    if (data.conn && data.conn->ignoreSpeedLimit) return false;
    // As in overLimits, only the limits that are set are counted.
    const Tsettings& s = settings();
    TdownloadCounts n;
    if (s.maxContemporaryDls > 0) n.all = downloads({}, {}, nullptr);
    if (s.maxContemporaryDlsIp > 0) n.fromAddress = downloads(data.address, {}, nullptr);
    if (s.maxIpsDownloading > 0) n.addressesDownloading = distinctAddresses(true, false);
    if (s.preventLeeching && data.lastFile)
        n.sameFileFromAddress = downloads(data.address, {}, data.lastFile);
    const std::string limitReason = downloadLimitReason(s, n);
    data.disconnectReason = limitReason;
    if (hooks.downloadScript) hooks.downloadScript(data);
    if (data.disconnectReason.empty()) return false;
    data.countAsDownload = false;
    const bool byLimits = !limitReason.empty() && data.disconnectReason == limitReason;
    if (hooks.getPage) hooks.getPage(byLimits ? "max contemp downloads" : "deny", data);
    return true;
}

void Tpolicing::applyAddressLimit(TconnData& data) {
    TperIp& p = perIp(data.address);
    p.limiter.setMaxSpeed(limiterSpeed(settings().speedLimitIp));
    if (data.conn) addOnce(data.conn->limiters, &p.limiter);
}

// ---------------------------------------------------------------- counting

int Tpolicing::connectionsFrom(std::string_view address) const {
    return kiv::connectionsFrom(srv, address);
}

int Tpolicing::downloads(std::string_view mask, std::string_view user, const Tfile* node) const {
    if (!node) return kiv::downloads(srv, mask, user);
    return kiv::downloads(srv, mask, user, [node](const TconnRecord& r) {
        // Nodes without a disk path (virtual folders) are the same only as themselves.
        const Tfile* f = static_cast<const TconnData&>(r).lastFile;
        return f == node || (!node->resource.empty() && sameResource(f, node));
    });
}

int Tpolicing::distinctAddresses(bool onlyDownloading, bool byUser) const {
    return kiv::distinctAddresses(srv, onlyDownloading, byUser);
}

// ---------------------------------------------------------------- kicking

void Tpolicing::kick(ThttpConn& conn, const char* reason) {
    if (TconnData* d = connDataOf(conn); d && d->disconnectReason.empty()) d->disconnectReason = reason;
    conn.disconnect();
}

// disconnect() only starts closing: the lists stay as they are until the tick retires the
// connection, but a snapshot keeps the walk safe should that change.
void Tpolicing::kickAddress(std::string_view address) {
    for (ThttpConn* c : std::vector<ThttpConn*>(srv.conns)) {
        const TconnData* d = connDataOf(*c);
        if (address == "*" || (d ? d->address : c->address) == address) kick(*c, reasonKicked);
    }
}

void Tpolicing::kickBanned() {
    for (ThttpConn* c : std::vector<ThttpConn*>(srv.conns))
        if (TconnData* d = connDataOf(*c); d && isBanned(*d)) kick(*c, reasonKickBanned);
}

void Tpolicing::kickIdle() {
    for (ThttpConn* c : std::vector<ThttpConn*>(srv.conns))
        if (c->state == csIdle) kick(*c, reasonKicked);
}

bool Tpolicing::banPrompt(TownerInterface& o, std::string address) {
    const std::string original = address;
    if (!o.askText("IP mask", "You can edit the address.\rMasks and ranges are allowed.", address))
        return false;
    if (hasBanMask(banList(), address)) {
        o.message("This IP address is already banned", miWarning, {});
        return false;
    }
    std::string comment;
    if (!o.askText("Ban comment", "A comment for this ban...", comment)) return false;
    banList().push_back({address, comment});
    int open = connectionsFrom(original);
    if (open == 0) return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "There are %d open connections from this address.\rDo you want to kick them all now?",
                  open);
    if (o.ask(text, bsYesNo, anNo) == anYes) kickAddress(original);
    return true;
}

// ---------------------------------------------------------------- bandwidth

void Tpolicing::applySpeedLimit() {
    if (!paused) globalLimiter.setMaxSpeed(limiterSpeed(settings().speedLimit));
}

void Tpolicing::setStreamingPaused(bool on) {
    paused = on;
    if (on)
        globalLimiter.setMaxSpeed(0);
    else
        applySpeedLimit();
}

TperIp& Tpolicing::perIp(const std::string& address) {
    auto it = perIps.find(address);
    if (it == perIps.end()) it = perIps.emplace(address, std::make_unique<TperIp>(srv)).first;
    return *it->second;
}

// ---------------------------------------------------------------- the program timer

void Tpolicing::noteDownloadActivity() {
    lastDownloadActivity = clock.steadyNow();
    quitRequested = false;
}

void Tpolicing::everySecond() {
    cutInactive();
    const int64_t minutes = settings().noDownloadTimeout;
    if (minutes > 0 && hooks.quit && !quitRequested &&
        clock.steadyNow() - lastDownloadActivity > std::chrono::minutes(minutes)) {
        quitRequested = true; // asked once per idle spell, not every second
        hooks.quit();
    }
}

void Tpolicing::cutInactive() {
    const int64_t timeout = settings().connectionsTimeout;
    if (timeout <= 0) return;
    const double t = now();
    for (ThttpConn* c : std::vector<ThttpConn*>(srv.conns)) {
        TconnData* d = connDataOf(*c);
        if (!d || c->disconnectRequested || c->state == csClosed) continue;
        // Day counts carry rounding errors of microseconds; a millisecond's slack keeps a
        // time-out of exactly N seconds from waiting one more second.
        double idle = (t - d->lastActivity) * secondsPerDay + 0.001;
        if (idle < static_cast<double>(timeout)) continue;
        d->disconnectReason = reasonInactivity;
        c->disconnect();
    }
}

void Tpolicing::optionsApplied() {
    applySpeedLimit();
    persistentConnectionsChanged();
    leaveDisconnectedChanged();
    kickBanned();
}

void Tpolicing::persistentConnectionsChanged() {
    srv.persistentConnections = settings().persistentConnections;
    if (!srv.persistentConnections) kickIdle();
}

// ---------------------------------------------------------------- the instance

Tpolicing& policing() {
    if (!current) throw std::logic_error("no connection policing yet");
    return *current;
}

bool hasPolicing() {
    return current != nullptr;
}

} // namespace kiv
