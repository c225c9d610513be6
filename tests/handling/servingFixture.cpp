/*
 * Runs a small file server for tests, on a temporary folder and a virtual tree, with helpers that
 * talk to it over raw sockets. Server events reach onEvent(), which keeps policing informed and
 * passes each ready request to serve(); that resets the connection's record, parses the URL and
 * picks an icon, page, text or file reply. On the client side, fetch() opens a connection, sends a
 * request and reads one reply. Client and server share the main loop. Teardown has to end the
 * server before the things it points to disappear.
 */
#include "servingFixture.h"

#include "handling/fileServing.h"
#include "handling/icons.h"
#include "handling/pages.h"
#include "httpserver/textFunctions.h"
#include "support/waitFor.h"
#include "platform/asciiText.h"
#include "vfs/file.h"
#include "vfs/tree.h"
#include "vfs/urls.h"

#include <fstream>
#include <unistd.h>

namespace kiv {

ServingServer::ServingServer() : srv(mainLoop(), programClock()) {
    // The process id keeps test programs running at the same time apart. The extra "share" level
    // leaves room for tree.bin beside the shared folder, so it does not show up inside "/share".
    dir = std::filesystem::temp_directory_path() / ("kiv-serving-" + std::to_string(getpid())) / "share";
    std::filesystem::create_directories(dir);
    writeFile(dir / "a.txt", std::string(1000, 'a'));
    writeFile(dir / "b.zip", "PK");
    writeFile(dir / "my file.bin", "data");
    const std::string tree = writeFile(dir.parent_path() / "tree.bin", std::string(4000, 't'));
    vfs().reset();
    rootNode()->addChild(createFile(dir.string()));
    treeFile = &rootNode()->addChild(createFile(tree))->file();

    // Policing must exist before the server starts, since onEvent() uses it from the first
    // connection on.
    policing = std::make_unique<Tpolicing>(srv);
    srv.limiters.push_back(&slow);
    srv.onEvent = [this](TsrvEvent e, ThttpConn* c) { onEvent(e, c); };
    srv.setPort("0");
    EXPECT_TRUE(srv.start("127.0.0.1"));
}

ServingServer::~ServingServer() {
    endPolicedServer(srv, clients, policing);
    // The server holds a plain pointer to slow, which is declared after srv and therefore
    // destroyed before it.
    std::erase(srv.limiters, &slow);
    servingHooks() = {};
    noContentDisposition() = false;
    vfs().reset();
    std::filesystem::remove_all(dir.parent_path());
}

std::string ServingServer::writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

void ServingServer::onEvent(TsrvEvent event, ThttpConn* conn) {
    // Events that concern no connection need nothing here.
    if (!conn) return;
    // The record is looked up after connected() has run, so that a new connection's record can be
    // found.
    if (event == evConnected) policing->connected(*conn);
    TconnData* data = connDataOf(*conn);
    if (!data) return;
    if (event == evDisconnected) policing->disconnected(*data);
    if (event == evRequestReady) {
        // Cleared before beforeServe, which may therefore set it; the value left after serving is
        // what dontLogs keeps.
        data->dontLog = false;
        if (beforeServe) beforeServe(*data);
        serve(*conn, *data);
        dontLogs.push_back(data->dontLog);
    }
    // A HEAD reply also ends its stream but transfers no file, so it is not counted as a download.
    // A request whose kind stays at the rkNone set by serve() is not counted either.
    if (event == evStreamEnded && conn->reply.mode == rmHeadAndBody &&
        (data->requestKind == rkFile || data->requestKind == rkArchive))
        downloadCompleted(*data);
}

void ServingServer::serve(ThttpConn& conn, TconnData& data) {
    // The record lasts as long as the connection, which can carry several requests, so what the
    // previous one left is cleared first.
    data.requestKind = rkNone;
    data.countAsDownload = false;
    data.releaseLastFile();
    conn.reply.contentType.clear();
    conn.addHeader("Accept-Ranges: bytes");
    data.agent = shortAgent(conn.getHeader("User-Agent"));
    std::string path = conn.request.url;
    data.urlVars.clear();
    if (auto q = path.find('?'); q != std::string::npos) {
        // Splitting comes before decoding, so "%26" inside a value does not end it. For
        // "/text?t=a&u" the loop starts at 6, takes "t=a", moves to 10, takes "u" with an empty
        // value, and stops at 12, past the size of 11.
        for (size_t at = q + 1; at <= path.size();) {
            size_t end = std::min(path.find('&', at), path.size());
            std::string item = urlDecode(path.substr(at, end - at), true);
            auto eq = item.find('=');
            data.urlVars.add(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
            at = end + 1;
        }
        path.resize(q);
    }
    // Decoded after the query is cut off, so an encoded question mark stays part of the file name.
    path = urlDecode(path, true);
    // Without a slash rfind gives npos, and adding 1 wraps to 0, which takes the whole path.
    data.lastFileName = path.substr(path.rfind('/') + 1);
    if (sameIgnoringCase(path.substr(0, 5), "/~img")) {
        if (!serveIcon(data)) getPage("not found", data, &tpl);
        return;
    }
    if (path == "/favicon.ico") {
        serveIcon(data, iconProgram);
        return;
    }
    if (path.starts_with("/page/")) {
        getPage(path.substr(6), data, &tpl, &vfs().root());
        return;
    }
    if (path == "/text") {
        const std::string* t = data.urlVars.find("t");
        replyText(data, t ? *t : "");
        return;
    }
    if (path.starts_with("/slow/")) {
        conn.limiters.push_back(&slow);
        // Drops five characters and keeps the second slash: "/slow/tree.bin" becomes "/tree.bin".
        path = path.substr(5);
    }
    TnodeHandle node = nodeFromURL(path);
    if (!node) {
        getPage("not found", data, &tpl);
        return;
    }
    conn.reply.mode = conn.request.method == ThttpMethod::HEAD ? rmHeadOnly : rmHeadAndBody;
    data.setLastFile(node);
    serveFile(data, *data.lastFile);
}

TrawClient& ServingServer::client() {
    // Held by pointer, so a reference returned earlier stays valid when the vector grows.
    clients.push_back(std::make_unique<TrawClient>(mainLoop()));
    EXPECT_TRUE(clients.back()->connect(port()));
    return *clients.back();
}

bool ServingServer::request(TrawClient& c, const std::string& path, const std::string& headers,
                            const std::string& method) {
    return c.send(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
}

// A 200 or 206 without a length returns its header alone: the connection may be kept open, and
// waiting for its end could hang.
std::string ServingServer::readReply(TrawClient& c) {
    std::string head = c.readUntil("\r\n\r\n");
    bool found = false;
    const std::string length = headerValue(head, "Content-Length", &found);
    if (found) return head + c.readCount(std::stoul(length));
    // Error pages carry no length: their body ends with the connection.
    if (head.starts_with("HTTP/1.1 200") || head.starts_with("HTTP/1.1 206")) return head;
    return head + c.readUntilClose();
}

std::string ServingServer::fetch(const std::string& path, const std::string& headers,
                                 const std::string& method) {
    TrawClient& c = client();
    EXPECT_TRUE(request(c, path, headers, method));
    // A HEAD reply may announce a length, but no body follows it.
    return method == "HEAD" ? c.readUntil("\r\n\r\n") : readReply(c);
}

TconnData* ServingServer::recordOf(TrawClient& c) {
    const std::string local = std::to_string(c.localPort());
    // The client's local port is the remote port the server sees, which identifies the connection.
    for (ThttpConn* conn : srv.conns)
        if (conn->port == local) return connDataOf(*conn);
    return nullptr;
}

std::string headerValue(const std::string& reply, const std::string& name, bool* found) {
    // Keeps the line end of the last header, so that its value is terminated too. If the blank
    // line is missing, npos + 2 wraps to 1 and the header counts as absent.
    const std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
    // The leading line break ties the name to the start of a line: "Length" does not match
    // "Content-Length". Case must match.
    const std::string key = "\r\n" + name + ": ";
    const auto at = head.find(key);
    if (found) *found = at != std::string::npos;
    if (at == std::string::npos) return {};
    const auto from = at + key.size();
    return head.substr(from, head.find("\r\n", from) - from);
}

std::string bodyOf(const std::string& reply) {
    const auto at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

} // namespace kiv
