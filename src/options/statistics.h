// The program's counters: byte totals that survive restarts, hits, downloads and uploads, the
// addresses that ever connected, counts over the live connections, the server's uptime and the
// main tray number.
//
// The byte totals are a saved offset plus the server library's counters since the program
// started, so that a reset needs no cooperation from the server: it sets the offsets to minus
// the server's counters. The options text carries the totals; loadFrom/storeTo move them
// between the settings and this object (call storeTo before the settings are written and
// loadFrom after a text has been applied).
//
// Single-threaded. The server and the clock are borrowed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class Tclock;
class ThttpSrv;
class ThttpConn;
struct TconnRecord;
struct Tsettings;

// The request handling's record of a live connection: ThttpConn::data holds a TconnRecord
// (TconnData stores itself there as its base). Null when the connection has none yet.
TconnRecord* recordOf(const ThttpConn& conn);

// Counts over live connections (the one under test included), given as a list of records or
// as the server's connections. They walk the connections in place: policing calls them on
// every request.
int connectionsFrom(const std::vector<TconnRecord*>& conns, std::string_view address);
int connectionsFrom(const ThttpSrv& srv, std::string_view address);
// Connections downloading (counted as a download, state from request complete to sending the
// body); only those whose address matches `mask` when it is not empty, whose user equals
// `user` (ignoring case) when it is not empty, and that `sameFile` accepts when given.
using TrecordTest = std::function<bool(const TconnRecord&)>;
// addressMaskMatch with its last answer kept: the trusted-proxy and leeching checks ask the same
// mask about the same address at every request. The answer depends on the two texts alone and
// they are the key, so no change elsewhere can make it stale. Main thread only.
bool addressMaskMatchKept(std::string_view mask, std::string_view address);

int downloads(const std::vector<TconnRecord*>& conns, std::string_view mask, std::string_view user,
              const TrecordTest& sameFile = {});
int downloads(const ThttpSrv& srv, std::string_view mask, std::string_view user,
              const TrecordTest& sameFile = {});
// Different addresses (or, with byUser, different user names, ignoring case) among the
// connections, or among the downloading ones only.
int distinctAddresses(const std::vector<TconnRecord*>& conns, bool downloadingOnly, bool byUser);
int distinctAddresses(const ThttpSrv& srv, bool downloadingOnly, bool byUser);

// "server down" when not listening; otherwise "hh:nn:ss", preceded by "(N days) " once a whole
// day has passed.
std::string uptimeText(bool listening, std::chrono::seconds elapsed);

// "Out: 12.3 KB/s" for a speed in bytes per second (1 KB = 1000 bytes here).
std::string speedText(std::string_view label, double bytesPerSecond);

class Tstatistics {
public:
    explicit Tstatistics(Tclock& clock);
    Tstatistics();

    // The server whose counters and connections are counted; none (the default) counts as a
    // server that never sent or received anything.
    const ThttpSrv* srv = nullptr;

    int64_t outOffset = 0;
    int64_t inOffset = 0;
    uint32_t hitsTotal = 0;
    uint32_t downloadsTotal = 0;
    uint32_t uploadsTotal = 0;

    int64_t totalOut() const;
    int64_t totalIn() const;

    void countHit() { ++hitsTotal; }
    void countDownload() { ++downloadsTotal; }
    void countUpload() { ++uploadsTotal; }

    // Adds an address to the sorted list of addresses ever connected; true when it was new (the
    // owner is then told the counters changed, so an open addresses dialog refreshes).
    bool addIpEver(std::string_view address);
    const std::vector<std::string>& ipsEver() const { return ips; }
    void clearIpsEver() { ips.clear(); }
    // The addresses dialog: one address per line, and its "Total: N".
    std::string ipsEverText() const;
    std::string ipsEverTotalText() const;

    // "Reset totals": the three counts become 0 and both byte totals read 0.
    void resetTotals();
    // The status bar's reset of the two byte totals only.
    void resetByteTotals();
    // The same after asking "Do you want to reset total in/out?"; true when reset.
    bool confirmResetByteTotals();

    // Between the settings and the counters.
    void loadFrom(const Tsettings& s);
    void storeTo(Tsettings& s) const;

    // The server began listening: the uptime counts from now.
    void serverStarted();
    std::string uptimeText() const;

    // The number the main tray icon shows for `tray-shows` ("connections", "downloads",
    // "uploads", "hits", "ips", "ips-ever"); 0 for other values.
    int64_t trayNumber(std::string_view trayShows) const;

private:
    Tclock& clock;
    std::vector<std::string> ips;
    std::optional<std::chrono::steady_clock::time_point> startedAt;
};

// The program's counters.
Tstatistics& theStatistics();

} // namespace kiv
