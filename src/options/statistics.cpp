/*
 * Counts live connections and keeps the program's running totals. Each live count takes either a
 * list of records or the server's connections; both forms share one template, and the overloads of
 * eachRecord and eachDownloading decide how the source is walked. Byte totals are worked out at
 * each read from an offset and the server's counter, while hits, downloads and uploads are plain
 * counts. The list of addresses ever connected stays sorted and free of duplicates, which its
 * binary search relies on.
 */
#include "options/statistics.h"

#include "httpserver/httpConn.h"
#include "httpserver/httpSrv.h"
#include "httpserver/textFunctions.h"
#include "options/logConnRecord.h"
#include "options/settings.h"
#include "platform/clock.h"
#include "util/addressMasks.h"
#include "util/ownerInterface.h"

#include <algorithm>
#include <cstdio>

namespace kiv {

namespace {

bool answering(TconnState st) {
    return st == csRequestReady || st == csSendingHeader || st == csSendingBody;
}

// The flag alone is not enough: it may be set on a connection that is not answering at the moment.
// A record without a connection is never downloading.
bool downloading(const TconnRecord& r) {
    return r.countAsDownload && r.conn && answering(r.conn->state);
}

// The view points into the request and is good only while that text is unchanged. A record without
// a connection gives the empty name, the same key as an empty user.
std::string_view userOf(const TconnRecord& r) {
    return r.conn ? std::string_view(r.conn->request.user) : std::string_view();
}

} // namespace

TconnRecord* recordOf(const ThttpConn& conn) {
    return static_cast<TconnRecord*>(conn.data);
}

namespace {

// The records of a list, or of the server's connections that have one, in order.
template <class F> void eachRecord(const std::vector<TconnRecord*>& conns, F f) {
    // Entries are dereferenced unchecked, so the list must hold no null pointers.
    for (const TconnRecord* r : conns)
        f(*r);
}
template <class F> void eachRecord(const ThttpSrv& srv, F f) {
    for (const ThttpConn* c : srv.conns)
        if (const TconnRecord* r = recordOf(*c)) f(*r);
}

// The records that are downloading. Of the server's connections the state is looked at first:
// most are idle between requests, and their records then need not be read at all.
template <class F> void eachDownloading(const std::vector<TconnRecord*>& conns, F f) {
    for (const TconnRecord* r : conns)
        if (downloading(*r)) f(*r);
}
template <class F> void eachDownloading(const ThttpSrv& srv, F f) {
    for (const ThttpConn* c : srv.conns)
        if (answering(c->state))
            if (const TconnRecord* r = recordOf(*c); r && downloading(*r)) f(*r);
}

template <class Tconns> int countFrom(const Tconns& conns, std::string_view address) {
    int n = 0;
    eachRecord(conns, [&](const TconnRecord& r) { n += r.address == address; });
    return n;
}

template <class Tconns>
int countDownloads(const Tconns& conns, std::string_view mask, std::string_view user,
                   const TrecordTest& sameFile) {
    int n = 0;
    eachDownloading(conns, [&](const TconnRecord& r) {
        // An empty mask or user switches its test off, and `sameFile` runs only for records that
        // passed the other two. With no mask and user "ann", downloads by "Ann", "ann" and "bob"
        // count 2.
        n += (mask.empty() || addressMaskMatchKept(mask, r.address)) &&
             (user.empty() || sameIgnoringCase(userOf(r), user)) && (!sameFile || sameFile(r));
    });
    return n;
}

// Counts the different keys: sorted, then each run of equal ones once. A server may hold
// thousands of connections, and the limits on addresses count them at every request.
template <class Tconns> int countDistinct(const Tconns& conns, bool downloadingOnly, bool byUser) {
    // Views, not copies: the connections must not change until the count is done.
    std::vector<std::string_view> keys;
    eachRecord(conns, [&](const TconnRecord& r) {
        if (!downloadingOnly || downloading(r)) keys.push_back(byUser ? userOf(r) : std::string_view(r.address));
    });
    if (byUser) {
        // Order and equality must fold case alike, because unique only joins neighbours. A plain
        // byte sort leaves "BOB", "Bea", "bob" as they are and would count 3; the folded sort puts
        // both bobs together and gives 2.
        std::sort(keys.begin(), keys.end(), lessIgnoringCase);
        return int(std::unique(keys.begin(), keys.end(), sameIgnoringCase) - keys.begin());
    }
    std::sort(keys.begin(), keys.end());
    return int(std::unique(keys.begin(), keys.end()) - keys.begin());
}

} // namespace

bool addressMaskMatchKept(std::string_view mask, std::string_view address) {
    // One slot only: a different question replaces the last one. `asked` keeps a first call with
    // two empty texts from matching the empty initial key and getting an answer never computed.
    static std::string lastMask, lastAddress;
    static bool lastAnswer = false, asked = false;
    if (!asked || mask != lastMask || address != lastAddress) {
        lastAnswer = addressMaskMatch(mask, address);
        lastMask.assign(mask);
        lastAddress.assign(address);
        asked = true;
    }
    return lastAnswer;
}

int connectionsFrom(const std::vector<TconnRecord*>& conns, std::string_view address) {
    return countFrom(conns, address);
}
int connectionsFrom(const ThttpSrv& srv, std::string_view address) {
    return countFrom(srv, address);
}

int downloads(const std::vector<TconnRecord*>& conns, std::string_view mask, std::string_view user,
              const TrecordTest& sameFile) {
    return countDownloads(conns, mask, user, sameFile);
}
int downloads(const ThttpSrv& srv, std::string_view mask, std::string_view user,
              const TrecordTest& sameFile) {
    return countDownloads(srv, mask, user, sameFile);
}

int distinctAddresses(const std::vector<TconnRecord*>& conns, bool downloadingOnly, bool byUser) {
    return countDistinct(conns, downloadingOnly, byUser);
}
int distinctAddresses(const ThttpSrv& srv, bool downloadingOnly, bool byUser) {
    return countDistinct(srv, downloadingOnly, byUser);
}

std::string uptimeText(bool listening, std::chrono::seconds elapsed) {
    if (!listening) return "server down";
    // A negative time reads as zero, so no field gets a minus sign.
    long long t = std::max<long long>(0, elapsed.count());
    long long days = t / 86400;
    char buf[64];
    int n = days > 0 ? std::snprintf(buf, sizeof buf, "(%lld days) ", days) : 0;
    // Writing starts on the prefix's terminator, or at the start when `n` is 0. For 93784 seconds,
    // days is 1 and the rest is 02, 03 and 04, giving "(1 days) 02:03:04".
    std::snprintf(buf + n, sizeof buf - size_t(n), "%02lld:%02lld:%02lld", t / 3600 % 24, t / 60 % 60,
                  t % 60);
    return buf;
}

std::string speedText(std::string_view label, double bytesPerSecond) {
    char buf[64];
    // The explicit length is needed because a string_view need not end in a null. A text over 63
    // characters is cut at its end, where the speed stands.
    std::snprintf(buf, sizeof buf, "%.*s: %.1f KB/s", int(label.size()), label.data(), bytesPerSecond / 1000);
    return buf;
}

Tstatistics::Tstatistics(Tclock& clock) : clock(clock) {}

Tstatistics::Tstatistics() : Tstatistics(programClock()) {}

int64_t Tstatistics::totalOut() const {
    return outOffset + (srv ? srv->bytesSent : 0);
}

int64_t Tstatistics::totalIn() const {
    return inOffset + (srv ? srv->bytesReceived : 0);
}

bool Tstatistics::addIpEver(std::string_view address) {
    // Gives the address's place in order, so inserting there keeps the list sorted.
    auto at = std::lower_bound(ips.begin(), ips.end(), address);
    if (at != ips.end() && *at == address) return false;
    ips.insert(at, std::string(address));
    // Told after the insert, so an owner that reads the list at once finds the new address.
    owner().countersChanged();
    return true;
}

std::string Tstatistics::ipsEverText() const {
    std::string s;
    for (const auto& a : ips) {
        s += a;
        s += "\r\n";
    }
    return s;
}

std::string Tstatistics::ipsEverTotalText() const {
    return "Total: " + std::to_string(ips.size());
}

void Tstatistics::resetTotals() {
    hitsTotal = downloadsTotal = uploadsTotal = 0;
    resetByteTotals();
}

void Tstatistics::resetByteTotals() {
    // A negative offset cancels what was already sent: with 200 bytes sent it becomes -200 and
    // totalOut reads 0, then 50 after 50 more.
    outOffset = srv ? -srv->bytesSent : 0;
    inOffset = srv ? -srv->bytesReceived : 0;
}

bool Tstatistics::confirmResetByteTotals() {
    if (owner().ask("Do you want to reset total in/out?", bsYesNo, anNo) != anYes) return false;
    resetByteTotals();
    return true;
}

void Tstatistics::loadFrom(const Tsettings& s) {
    outOffset = s.outTotal;
    inOffset = s.inTotal;
    hitsTotal = uint32_t(s.hitsTotal);
    downloadsTotal = uint32_t(s.downloadsTotal);
    uploadsTotal = uint32_t(s.uploadTotal);
    ips = s.ipsEverConnected;
    // The settings' list may come in any order and with repeats; addIpEver needs it sorted and
    // unique.
    std::sort(ips.begin(), ips.end());
    ips.erase(std::unique(ips.begin(), ips.end()), ips.end());
}

void Tstatistics::storeTo(Tsettings& s) const {
    // The sum is stored, not the offset, because the server's counter covers this run only.
    s.outTotal = totalOut();
    s.inTotal = totalIn();
    s.hitsTotal = hitsTotal;
    s.downloadsTotal = downloadsTotal;
    s.uploadTotal = uploadsTotal;
    s.ipsEverConnected = ips;
}

void Tstatistics::serverStarted() {
    startedAt = clock.steadyNow();
}

std::string Tstatistics::uptimeText() const {
    // An active server still reads as down until serverStarted has been called, so `startedAt` is
    // never dereferenced empty.
    bool listening = srv && srv->active() && startedAt;
    auto elapsed = listening
                       ? std::chrono::duration_cast<std::chrono::seconds>(clock.steadyNow() - *startedAt)
                       : std::chrono::seconds(0);
    // Qualified because the member of the same name hides the free function.
    return kiv::uptimeText(listening, elapsed);
}

int64_t Tstatistics::trayNumber(std::string_view trayShows) const {
    if (trayShows == "connections") return srv ? int64_t(srv->conns.size()) : 0;
    if (trayShows == "downloads") return downloadsTotal;
    if (trayShows == "uploads") return uploadsTotal;
    if (trayShows == "hits") return hitsTotal;
    // Only connections with a record count here, so this can be 0 while "connections" is not.
    if (trayShows == "ips") return srv ? distinctAddresses(*srv, false, false) : 0;
    if (trayShows == "ips-ever") return int64_t(ips.size());
    return 0;
}

Tstatistics& theStatistics() {
    // Built at the first call, on the program's clock.
    static Tstatistics stats;
    return stats;
}

} // namespace kiv
