#pragma once

#include "handling/connData.h"
#include "scripting/eventHooks.h"
#include "handling/policing.h"
#include "httpserver/httpSrv.h"
#include "policingFixture.h"
#include "support/rawClient.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class Tfile;

// A server on 127.0.0.1, port 0, that runs the program's own request dispatch with the upload,
// archive and deletion handlers installed, as the program does.
// The VFS holds the real folder "/share" (the temporary folder `dir`, with a.txt, b.txt and
// sub/c.txt), where "@anyone" may upload and delete, and the virtual folder "/virtual".
// Event scripts are answered from `scriptOutput` and recorded in `scripts`.
class RequestServer : public testing::Test {
protected:
    RequestServer();
    ~RequestServer() override;

    struct Tpart {
        std::string fileName;
        std::string content;
    };
    // A multipart/form-data body with one file part per entry, closed by the final boundary.
    static std::string multipart(const std::vector<Tpart>& parts);
    static std::string multipartType();
    // The header of a POST of `length` bytes.
    static std::string postHeader(const std::string& path, const std::string& contentType, size_t length);

    uint16_t port() const { return static_cast<uint16_t>(std::stoi(srv.port())); }
    TrawClient& client();
    // A new client's request and its whole reply (read until the server closes or the length
    // it announced has arrived).
    std::string send(const std::string& request);
    std::string get(const std::string& path);
    std::string post(const std::string& path, const std::string& body, const std::string& contentType);
    std::string upload(const std::string& path, const std::vector<Tpart>& parts);

    std::string writeFile(const std::filesystem::path& path, const std::string& content);
    static std::string readFile(const std::filesystem::path& path);
    // The names of the entries of a disk folder, sorted.
    static std::vector<std::string> entriesOf(const std::filesystem::path& folder);

    struct TscriptRun {
        std::string event;
        TeventSymbols symbols;
    };

    // The events run so far whose names begin with `prefix`, in order.
    std::vector<std::string> ran(std::string_view prefix) const;

    TglobalsGuard globals;
    ThttpSrv srv;
    std::unique_ptr<Tpolicing> policing;
    std::filesystem::path dir;
    Tfile* share = nullptr;
    Tfile* virtualFolder = nullptr;
    std::vector<TuploadResult> results; // every upload result, in order
    std::map<std::string, std::string> scriptOutput;
    std::vector<TscriptRun> scripts;
    std::vector<std::unique_ptr<TrawClient>> clients;
};

// What follows the empty line of a reply.
std::string replyBody(const std::string& reply);
// The value of header `name` in a reply, "" when absent.
std::string replyHeader(const std::string& reply, const std::string& name);

} // namespace kiv
