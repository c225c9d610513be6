/*
 * Runs a server with the program's own event handler for upload, archive and deletion tests, and
 * supplies the requests to drive it. The constructor fills a temporary folder, grants rights on
 * it, and installs hooks that note upload results and event scripts on their way through. The
 * request helpers build on one another: upload() makes a multipart body, post() adds the header,
 * and send() opens a new client and reads the whole reply. The hooks are global and refer to the
 * fixture, so the destructor ends the server and then clears them.
 */
#include "uploadsFixture.h"

#include "handling/archives.h"
#include "handling/deletion.h"
#include "handling/dispatch.h"
#include "handling/pages.h"
#include "handling/uploads.h"
#include "scripting/templates.h"
#include "support/waitFor.h"
#include "vfs/file.h"
#include "vfs/permissions.h"
#include "vfs/tree.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kiv {

namespace {
// PartialUpload tests also spell this value out in a literal, so both must change together.
const std::string boundary = "kivTestBoundary";
}

RequestServer::RequestServer() : srv(mainLoop(), programClock()) {
    dir = std::filesystem::temp_directory_path() / ("kiv-uploads-" + std::to_string(getpid())) / "share";
    std::filesystem::create_directories(dir / "sub");
    writeFile(dir / "a.txt", "alpha");
    writeFile(dir / "b.txt", "bravo");
    writeFile(dir / "sub" / "c.txt", "charlie");
    initTemplates();
    vfs().reset();
    share = &rootNode()->addChild(createFile(dir.string()))->file();
    setNodeAccounts(*share, actUpload, {anyoneName});
    setNodeAccounts(*share, actDelete, {anyoneName});
    virtualFolder = &rootNode()->addChild(createVirtualFolder("virtual"))->file();
    // The right is granted here too, so a refused upload to this folder is not due to a missing
    // permission.
    setNodeAccounts(*virtualFolder, actUpload, {anyoneName});

    policing = std::make_unique<Tpolicing>(srv);
    policing->hooks.getPage = [](std::string_view section, TconnData& data) { getPage(section, data); };
    installUploadHooks(*policing);
    installArchiveHook();
    installDeletionHook();
    // Set after the install calls, so that nothing they install can replace it. The real handler
    // runs first, because by the end of a file it has added the result that back() then reads.
    dispatchHooks().uploadEvent = [this](TsrvEvent event, TconnData& data) {
        uploadEvent(event, data);
        if (event == evUploadFileEnd) results.push_back(data.uploadResults.back());
    };
    eventHooks().run = [this](std::string_view name, TconnData*, const TeventSymbols& symbols) {
        // Recorded before the answer is looked up, so events without a prepared output are listed
        // too; those get an empty answer.
        scripts.push_back({std::string(name), symbols});
        auto it = scriptOutput.find(std::string(name));
        return it == scriptOutput.end() ? std::string() : it->second;
    };
    srv.onEvent = onServerEvent;
    srv.setPort("0");
    EXPECT_TRUE(srv.start("127.0.0.1"));
}

RequestServer::~RequestServer() {
    endPolicedServer(srv, clients, policing);
    srv.onEvent = nullptr;
    // Both sets hold lambdas that captured this fixture.
    dispatchHooks() = {};
    eventHooks() = {};
    vfs().reset();
    std::filesystem::remove_all(dir.parent_path());
}

std::string RequestServer::multipartType() {
    return "multipart/form-data; boundary=" + boundary;
}

// The line break after the content belongs to the next boundary, not to the file. File names go in
// unescaped, so they must not contain a double quote, and the content must not contain the
// boundary. An empty list gives just the closing boundary.
std::string RequestServer::multipart(const std::vector<Tpart>& parts) {
    std::string body;
    for (const Tpart& p : parts)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                p.fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + p.content + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

// Ends with the blank line, so a further header has to be inserted before the last two characters.
std::string RequestServer::postHeader(const std::string& path, const std::string& contentType,
                                      size_t length) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

TrawClient& RequestServer::client() {
    clients.push_back(std::make_unique<TrawClient>(mainLoop()));
    EXPECT_TRUE(clients.back()->connect(port()));
    return *clients.back();
}

std::string RequestServer::send(const std::string& request) {
    TrawClient& c = client();
    EXPECT_TRUE(c.send(request));
    std::string head = c.readUntil("\r\n\r\n");
    std::string length = replyHeader(head, "Content-Length");
    // Without a length the reply ends when the server closes, which is why get() and postHeader()
    // ask for "Connection: close".
    if (!length.empty()) return head + c.readCount(std::stoul(length));
    return head + c.readUntilClose();
}

std::string RequestServer::get(const std::string& path) {
    return send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

std::string RequestServer::post(const std::string& path, const std::string& body,
                                const std::string& contentType) {
    return send(postHeader(path, contentType, body.size()) + body);
}

std::string RequestServer::upload(const std::string& path, const std::vector<Tpart>& parts) {
    return post(path, multipart(parts), multipartType());
}

std::string RequestServer::writeFile(const std::filesystem::path& path, const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

// A missing file reads as "", the same as an empty one; check existence where the difference
// matters.
std::string RequestServer::readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> RequestServer::entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(folder, error))
        names.push_back(e.path().filename().string());
    // The order of directory iteration is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

// The prefix picks the group: "upload" takes in names, completions and failures, "upload f" just
// the failures.
std::vector<std::string> RequestServer::ran(std::string_view prefix) const {
    std::vector<std::string> names;
    for (const TscriptRun& run : scripts)
        if (run.event.starts_with(prefix)) names.push_back(run.event);
    return names;
}

std::string replyBody(const std::string& reply) {
    auto at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

std::string replyHeader(const std::string& reply, const std::string& name) {
    // The + 2 keeps the last header's line end, where the search for the end of a value stops.
    // Without a blank line the sum wraps to 1 and the result is "".
    const std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
    const std::string key = "\r\n" + name + ": ";
    auto at = head.find(key);
    if (at == std::string::npos) return {};
    auto from = at + key.size();
    return head.substr(from, head.find("\r\n", from) - from);
}

} // namespace kiv
