#pragma once

#include "handling/banList.h"
#include "handling/connData.h"
#include "handling/policing.h"
#include "httpserver/httpSrv.h"
#include "options/settings.h"
#include "support/fakeClock.h"
#include "support/rawClient.h"
#include "support/waitFor.h"
#include "vfs/accounts.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

// The end of a test server with policing: aborts the test's clients, waits (at most two seconds)
// until the server has retired their connections, then frees the policing and the records it
// still holds.
void endPolicedServer(ThttpSrv& srv, std::vector<std::unique_ptr<TrawClient>>& clients,
                      std::unique_ptr<Tpolicing>& policing);

// Puts back what a test changes in the program's globals: settings, bans and accounts.
class TglobalsGuard {
public:
    TglobalsGuard();
    ~TglobalsGuard();
    TglobalsGuard(const TglobalsGuard&) = delete;
    TglobalsGuard& operator=(const TglobalsGuard&) = delete;

private:
    Tsettings savedSettings;
    TaccountList savedAccounts;
    TbanList savedBans;
};

// A server on 127.0.0.1, port 0, whose event handler does what the request handling does with
// the policing, in the same order, and no more:
//   "/file/NAME"  a download of a node with the disk path NAME (counted, limits checked),
//   "/host"       a page whose body is the request's host,
//   anything else a small page.
// Downloads are `downloadSize` bytes, enough to stay in progress when throttled. A refusal by the
// download limits answers 503 with the page section's name as the body. The policing runs on a
// fake clock that tests move; the server keeps the real one, since its limiters refill by it.
class PolicedServer : public testing::Test {
protected:
    PolicedServer();
    ~PolicedServer() override;

    uint16_t port() const { return static_cast<uint16_t>(std::stoi(srv.port())); }
    TrawClient& client();
    // Sends a GET for `path` (with Basic credentials when `user` is given).
    bool get(TrawClient& c, const std::string& path, const std::string& user = {});
    // The status line of the next reply, its header read to the empty line.
    std::string statusOf(TrawClient& c);
    // The header and the Content-Length body of the next reply.
    std::string readReply(TrawClient& c);
    // Waits until `count` connections are downloading.
    bool waitDownloading(int count);

    TglobalsGuard globals;
    TfakeClock clock;
    ThttpSrv srv;
    std::unique_ptr<Tpolicing> policing;
    std::vector<std::unique_ptr<TrawClient>> clients;
    std::vector<std::string> disconnectReasons; // as each connection closed
    size_t downloadSize = 200000;

private:
    void onEvent(TsrvEvent event, ThttpConn* conn);
    void serve(ThttpConn& conn, TconnData& data);
};

} // namespace kiv
