#pragma once

#include "handling/connData.h"
#include "handling/policing.h"
#include "httpserver/httpSrv.h"
#include "policingFixture.h"
#include "scripting/tpl.h"
#include "support/rawClient.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

// A server on 127.0.0.1, port 0, whose handler does the little of request dispatch that file
// serving, pages and icons need:
//   "/~img..."       serveIcon, else the "not found" page;
//   "/favicon.ico"   the program's icon;
//   "/page/NAME"     getPage(NAME) from `tpl`, with the root as the folder;
//   "/text?t=TEXT"   replyText(TEXT);
//   "/slow/PATH"     PATH served as below, at 1000 bytes per second;
//   anything else    the node of the path: serveFile, or the "not found" page.
// The VFS holds the real folder "/share" (the temporary folder `dir`, with a.txt of 1000 bytes,
// b.zip and "my file.bin") and the tree file "/tree.bin" of 4000 bytes.
class ServingServer : public testing::Test {
protected:
    ServingServer();
    ~ServingServer() override;

    uint16_t port() const { return static_cast<uint16_t>(std::stoi(srv.port())); }
    TrawClient& client();
    // Sends `method` for `path` with the extra header lines `headers` (each ending in CRLF).
    bool request(TrawClient& c, const std::string& path, const std::string& headers = {},
                 const std::string& method = "GET");
    // The header and, when it announces one, the Content-Length body of the next reply.
    std::string readReply(TrawClient& c);
    // A new client's request and its whole reply.
    std::string fetch(const std::string& path, const std::string& headers = {},
                      const std::string& method = "GET");
    // The record of the connection from `c`, nullptr when gone.
    TconnData* recordOf(TrawClient& c);
    std::string writeFile(const std::filesystem::path& path, const std::string& content);

    TglobalsGuard globals;
    ThttpSrv srv;
    std::unique_ptr<Tpolicing> policing;
    TspeedLimiter slow{1000};
    Ttpl tpl;
    std::filesystem::path dir;
    Tfile* treeFile = nullptr;
    std::vector<bool> dontLogs; // of each request served
    // Runs on each request's record before the handler serves it.
    std::function<void(TconnData&)> beforeServe;
    std::vector<std::unique_ptr<TrawClient>> clients;

private:
    void onEvent(TsrvEvent event, ThttpConn* conn);
    void serve(ThttpConn& conn, TconnData& data);
};

// The value of header `name` in a reply header, "" when absent; `found` tells which.
std::string headerValue(const std::string& reply, const std::string& name, bool* found = nullptr);
// What follows the empty line of a reply.
std::string bodyOf(const std::string& reply);

} // namespace kiv
