/*
 * Runs a real server on the loopback address and passes its events to the policing, so tests can
 * watch limits and bans through client connections. `onEvent` tells the policing of each
 * connection and closure and hands complete requests to `serve`, which checks bans and connection
 * limits before it looks at the URL. Teardown has a fixed order, because closing connections still
 * call into the policing. The program's globals are saved before the server exists and put back
 * after it is gone.
 */
#include "policingFixture.h"

#include "httpserver/textFunctions.h"
#include "vfs/file.h"

namespace kiv {

void endPolicedServer(ThttpSrv& srv, std::vector<std::unique_ptr<TrawClient>>& clients,
                      std::unique_ptr<Tpolicing>& policing) {
    for (auto& c : clients)
        c->abort();
    // The loop has to run here: the server learns of the aborted clients through it, and its
    // disconnect events still use the policing, which must therefore be freed last.
    waitFor(
        mainLoop(), [&srv] { return srv.conns.empty() && srv.disconnecting.empty(); },
        std::chrono::seconds(2));
    policing->disposeClosed();
    policing.reset();
}

TglobalsGuard::TglobalsGuard()
    : savedSettings(settings()), savedAccounts(accountList()), savedBans(banList()) {}

// `globals` is the fixture's first member and so is destroyed last, after the server and the
// policing that work with these settings.
TglobalsGuard::~TglobalsGuard() {
    settings() = savedSettings;
    accountList() = savedAccounts;
    banList() = savedBans;
}

PolicedServer::PolicedServer() : srv(mainLoop(), programClock()) {
    policing = std::make_unique<Tpolicing>(srv, clock);
    // The section's name becomes the body, and only "deny" answers 403. Tests can thus tell a
    // script's refusal from a limit's by the status alone.
    policing->hooks.getPage = [](std::string_view section, TconnData& data) {
        data.conn->reply.mode = section == "deny" ? rmDeny : rmOverload;
        data.conn->reply.body = std::string(section);
    };
    // The handler is set before the start, so no connection can arrive without it.
    srv.onEvent = [this](TsrvEvent e, ThttpConn* c) { onEvent(e, c); };
    // Port 0 lets the system choose a free port; `port()` reads the one in use.
    srv.setPort("0");
    EXPECT_TRUE(srv.start("127.0.0.1"));
}

PolicedServer::~PolicedServer() {
    endPolicedServer(srv, clients, policing);
}

void PolicedServer::onEvent(TsrvEvent event, ThttpConn* conn) {
    // Some events may come without a connection, and these do not concern the policing.
    if (!conn) return;
    // This comes before the lookup, so a record attached here is found on the next line.
    if (event == evConnected) policing->connected(*conn);
    TconnData* data = connDataOf(*conn);
    if (!data) return;
    policing->touch(*data);
    if (event == evDisconnected) {
        // The reason is copied before the policing takes the record over for disposal.
        disconnectReasons.push_back(data->disconnectReason);
        policing->disconnected(*data);
    }
    if (event == evRequestReady) serve(*conn, *data);
}

void PolicedServer::serve(ThttpConn& conn, TconnData& data) {
    policing->banCheck(data);
    // A connection that is kept alive brings its record from the previous request, so the kind,
    // the counting and the last file are cleared before the new request is judged.
    data.requestKind = rkNone;
    data.countAsDownload = false;
    data.releaseLastFile();
    policing->applyAddressLimit(data);
    data.account = findAccount(conn.request.user, false);
    // Set on every request, since the next one on the same connection may come from another user
    // or none.
    conn.ignoreSpeedLimit = data.account && accountRecursive(data.account, hasNoLimits);
    if (data.banState == bnBanned) {
        conn.reply.mode = rmDeny;
        conn.reply.reason = "Banned: " + data.banReason;
        return;
    }
    if (data.banState == bnOverLimits) {
        data.disconnectReason = reasonLimitsExceeded;
        conn.reply.mode = rmOverload;
        return;
    }
    const std::string& url = conn.request.url;
    conn.reply.mode = rmHeadAndBody;
    if (url.starts_with("/file/")) {
        // Drops the six characters of "/file/", so "/file/one" gives a node named "one".
        TnodeHandle node(createTemp(url.substr(6)));
        data.setLastFile(node);
        data.requestKind = rkFile;
        data.countAsDownload = true;
        // The file and the download flag are set first because the limits are judged by them. On a
        // refusal the reply has already been filled in, so nothing may be written over it.
        if (policing->downloadLimitsRefuse(data)) return;
        conn.reply.body = std::string(downloadSize, 'x');
        return;
    }
    data.requestKind = rkPage;
    conn.reply.body = url == "/host" ? requestHost(conn, settings().forwardedMask) : "page";
}

TrawClient& PolicedServer::client() {
    clients.push_back(std::make_unique<TrawClient>(mainLoop()));
    EXPECT_TRUE(clients.back()->connect(port()));
    return *clients.back();
}

bool PolicedServer::get(TrawClient& c, const std::string& path, const std::string& user) {
    std::string auth = user.empty() ? "" : "Authorization: Basic " + base64Encode(user + ":") + "\r\n";
    return c.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n");
}

std::string PolicedServer::statusOf(TrawClient& c) {
    std::string head = c.readUntil("\r\n\r\n");
    return head.substr(0, head.find("\r\n"));
}

std::string PolicedServer::readReply(TrawClient& c) {
    std::string head = c.readUntil("\r\n\r\n");
    static const std::string lengthName = "\r\nContent-Length: ";
    auto at = head.find(lengthName);
    if (at == std::string::npos) return head;
    // Reads just the announced body, so a following reply on the same connection is left for the
    // next call. Without a Content-Length only the header is returned.
    return head + c.readCount(std::stoul(head.substr(at + lengthName.size())));
}

bool PolicedServer::waitDownloading(int count) {
    return waitFor(mainLoop(), [&] { return policing->downloads({}, {}, nullptr) >= count; });
}

} // namespace kiv
