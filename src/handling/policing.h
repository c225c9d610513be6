// Everything that restricts connections: bans, limits on connections, addresses and
// simultaneous downloads, leeching, the bandwidth limiters (global and per address), the
// inactivity time-out, the no-download quit, kicking, and the life of the per-connection record
// from evConnected to its disposal.
//
// How the pieces meet: the request handler calls connected() on evConnected, touch() on every
// event of a connection, banCheck() and applyAddressLimit() on every request, downloadLimitsRefuse()
// once a reply counts as a download, noteDownloadActivity() as downloads progress and
// disconnected() on evDisconnected. The program timer calls everySecond() (time-outs and the
// quit) and disposeClosed() (freeing records of closed connections).
//
// Limits read the settings (options/settings.h) at the moment of each check, so a change in the
// options takes effect at the next request; the bandwidth values are applied by
// applySpeedLimit() and, per address, at each request.
//
// Single-threaded: all counting walks the server's connections on the main thread. There is one
// instance per server; the program creates it right after the server and it installs itself as
// policing() for the request handling (tests may create their own).
#pragma once

#include "httpserver/speedLimiter.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class ThttpSrv;
class ThttpConn;
class Tclock;
class Tfile;
class TownerInterface;
struct TconnData;
struct Tsettings;

// Reasons the policing writes into TconnData::disconnectReason.
inline constexpr const char* reasonBanned = "banned";
inline constexpr const char* reasonLimitsExceeded = "limits exceeded";
inline constexpr const char* reasonMaxDownloads = "Max simultaneous downloads";
inline constexpr const char* reasonMaxAddressesDownloading = "Max simultaneous addresses downloading";
inline constexpr const char* reasonLeeching = "Leeching";
inline constexpr const char* reasonKicked = "kicked";
inline constexpr const char* reasonKickBanned = "kick banned";
inline constexpr const char* reasonInactivity = "inactivity";

// The bandwidth budget of one client address, shared by all its connections. It is registered
// with the server for as long as the record lives and unregistered (and taken off every
// connection) when it goes.
struct TperIp {
    explicit TperIp(ThttpSrv& srv);
    ~TperIp();
    TperIp(const TperIp&) = delete;
    TperIp& operator=(const TperIp&) = delete;

    ThttpSrv& srv;
    TspeedLimiter limiter; // created unlimited
};

// User agents reduced to the browser's name and version (for the log and the window): see the
// definition for the rules. Pure.
std::string shortAgent(std::string_view userAgent);

// Keeps only the characters a host name or address with its port may contain.
std::string hostCharacters(std::string_view value);

// The request's host: "x-forwarded-host" when the peer is a trusted proxy (`forwardedMask`) and
// sends one, else "host"; reduced by hostCharacters.
std::string requestHost(const ThttpConn& conn, std::string_view forwardedMask);

// What downloadLimitsRefuse found before the event script had its say; "" when nothing.
// Pure: `s` supplies the limits, `downloadsAll`, `downloadsFromAddress`,
// `addressesDownloading` and `sameFileFromAddress` the counts (each including the request
// under test).
struct TdownloadCounts {
    int all = 0;
    int fromAddress = 0;
    int addressesDownloading = 0;
    int sameFileFromAddress = 0;
};
std::string downloadLimitReason(const Tsettings& s, const TdownloadCounts& counts);

// The same for the connection limits: true when one of them is exceeded.
struct TconnectionCounts {
    int all = 0;
    int fromAddress = 0;
    int addresses = 0;
};
bool connectionLimitsExceeded(const Tsettings& s, const TconnectionCounts& counts);

class Tpolicing {
public:
    // What the policing needs from the layers above it. Each is optional; without it the step
    // is skipped, as noted.
    struct Thooks {
        // The self test is running and `address` is its service's: bans and limits do not apply.
        std::function<bool(std::string_view address)> selfTestExempt;
        // The event script "download"; it may set or clear disconnectReason.
        std::function<void(TconnData& data)> downloadScript;
        // Fills the reply from a page section ("max contemp downloads", "deny").
        std::function<void(std::string_view section, TconnData& data)> getPage;
        // A pending upload of a connection that closed is abandoned (the upload handling).
        std::function<void(TconnData& data)> abandonUpload;
        // The window drops the line of a record that is about to be freed. Without it the owner
        // is told through connectionChanged (with `toDelete` set).
        std::function<void(TconnData& data)> removeFromWindow;
        // No download activity for "no-download-timeout" minutes: the program quits.
        std::function<void()> quit;
    };

    // Registers the global limiter with `srv` and becomes policing(). `srv` and `clock` must
    // outlive the object. Turns the server's autoFreeDisconnected off: records and connections
    // are freed by disposeClosed().
    explicit Tpolicing(ThttpSrv& srv, Tclock& clock);
    explicit Tpolicing(ThttpSrv& srv);
    // Frees every record still waiting for disposal and unregisters every limiter.
    ~Tpolicing();
    Tpolicing(const Tpolicing&) = delete;
    Tpolicing& operator=(const Tpolicing&) = delete;

    ThttpSrv& srv;
    Tclock& clock;
    Thooks hooks;

    // Now as a local day count, by this object's clock (what `time` and `lastActivity` hold).
    double now() const;

    // --- the life of a record ---
    // evConnected: creates and attaches the record, adds the global limiter, then banCheck.
    // The send buffer stays the kernel's (see policing.cpp). Returns the record.
    TconnData& connected(ThttpConn& conn);
    // Any event of the connection: lastActivity = now.
    void touch(TconnData& data);
    // evDisconnected: abandons a pending upload; then keeps the record listed (with its
    // averageSpeed) when "leave-disconnected-connections" is on, else queues it for disposal.
    void disconnected(TconnData& data);
    // The option "leave-disconnected-connections" was switched; off sends every closed
    // connection's record to disposal.
    void leaveDisconnectedChanged();
    // Frees the queued records whose connection is not locked: the window line goes, `lastFile`
    // is released, the connection and then the record are freed. Locked ones wait.
    void disposeClosed();
    // Records waiting for disposal.
    size_t disposalCount() const { return disposal.size(); }

    // --- checks ---
    // At connection time and at the start of every request: sets banState (and, for a ban,
    // disconnectReason "banned" and, with "no-reply-ban", the reply mode rmClose).
    void banCheck(TconnData& data);
    // Whether the address matches a ban entry; sets banReason to the entry's comment.
    bool isBanned(TconnData& data);
    bool overLimits(const TconnData& data) const;
    // After countAsDownload was set: whether the download is refused. See policing.cpp.
    bool downloadLimitsRefuse(TconnData& data);
    // Each request, once the address is known: the address's limiter takes "speed-limit-ip"
    // and is added to the connection's limiters when missing.
    void applyAddressLimit(TconnData& data);

    // --- counting over the server's connections ---
    int connectionsFrom(std::string_view address) const;
    // Connections downloading: of the address matching `mask`, of `user` (ignoring case) and
    // of the same node or disk path as `node`, each only when given (empty, nullptr).
    int downloads(std::string_view mask, std::string_view user, const Tfile* node) const;
    int distinctAddresses(bool onlyDownloading, bool byUser) const;

    // --- kicking ---
    // Every connection from `address` ("*": every connection).
    void kickAddress(std::string_view address);
    // Every connection whose address is banned; run after the ban list changes.
    void kickBanned();
    // Every idle connection (also when keep-alive is switched off).
    void kickIdle();
    // The management interface's ban of an address, asked through `owner`: the mask (editable),
    // the comment, and whether to kick open connections from the address. True when an entry
    // was added.
    bool banPrompt(TownerInterface& owner, std::string address);

    // --- bandwidth ---
    // The global limiter: created unlimited, listed on every connection.
    TspeedLimiter globalLimiter;
    // "speed-limit" changed (or at start): the global limiter takes it, unless streaming is
    // paused.
    void applySpeedLimit();
    // The menu's "Pause streaming": nothing is sent while on; off restores "speed-limit".
    void setStreamingPaused(bool on);
    bool streamingPaused() const { return paused; }
    // The record of an address, created (unlimited, registered) when missing.
    TperIp& perIp(const std::string& address);

    // --- the program timer ---
    // Files or pages served, data sent or received, or the option changed.
    void noteDownloadActivity();
    // Once a second: the inactivity time-out of every connection and the no-download quit.
    void everySecond();

    // "persistent-connections" changed: the server takes it; switched off, idle connections go.
    void persistentConnectionsChanged();
    // An options text was applied (at start, from the command line, a later start or a
    // script): the server, the limiters and the open connections follow what it changed.
    void optionsApplied();

private:
    void kick(ThttpConn& conn, const char* reason);
    void queueForDisposal(TconnData& data);
    void cutInactive();
    std::map<std::string, std::unique_ptr<TperIp>, std::less<>> perIps;
    std::vector<TconnData*> disposal;
    std::chrono::steady_clock::time_point lastDownloadActivity;
    bool paused = false;
    bool quitRequested = false;
};

// The instance the request handling uses; a programming error before one exists.
Tpolicing& policing();
bool hasPolicing();

} // namespace kiv
