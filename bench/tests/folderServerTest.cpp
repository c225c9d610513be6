/*
 * Runs a folder server inside the test process and compares its raw HTTP replies with the bytes
 * expected. Each test gets a new sample folder, server and client from the fixture; it sends
 * request text, reads the header and then the body. On a kept connection a body has to be read to
 * its full length before the next request, or its rest would be read as part of the next header.
 */
#include "folderServer.h"

#include "httpserver/httpSrv.h"
#include "sampleFolder.h"
#include "support/rawClient.h"

#include <gtest/gtest.h>
#include <string>

namespace kiv {
namespace {

// The served folder on a library server in this process, and a raw client that reads exact bytes.
class FolderServer : public testing::Test {
protected:
    void SetUp() override {
        serveFolder(srv, folder.root.string());
        // Port "0" lets the system pick a free one, so the real number is known only after start()
        // and is read back from the server.
        srv.setPort("0");
        ASSERT_TRUE(srv.start("127.0.0.1"));
        port = static_cast<uint16_t>(std::stoi(srv.port()));
        ASSERT_TRUE(client.connect(port));
    }

    // Sends a request and returns the reply header (through its empty line).
    std::string ask(const std::string& request) {
        // Not an ASSERT, which needs a function returning void.
        EXPECT_TRUE(client.send(request));
        return client.readUntil("\r\n\r\n");
    }
    // The target goes out as written, so a blank in it must already be %20. Each header line in
    // `extra` needs its own CR LF, as the empty line ending the request follows at once.
    static std::string get(const std::string& target, const std::string& extra = "") {
        return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
    }

    // Destroyed in reverse order: the client first, then the server, and last the folder whose
    // files it serves.
    TsampleFolder folder;
    ThttpSrv srv;
    TrawClient client;
    uint16_t port = 0;
};

TEST_F(FolderServer, ServesFilesOverOneKeptConnection) {
    std::string header = ask(get("/hello.txt"));
    EXPECT_EQ(header, "HTTP/1.1 200 OK\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n"
                      "Content-Length: 13\r\n"
                      "Accept-Ranges: bytes\r\n\r\n");
    EXPECT_EQ(client.readCount(13), TsampleFolder::hello);

    header = ask("HEAD /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(header.find("Content-Length: 13\r\n"), std::string::npos) << header;

    // Nothing of a body followed the HEAD: the next reply starts right away.
    header = ask(get("/sub/inner%20file.html"));
    // rfind from position 0 matches only at the very start, so one stray byte in front fails here.
    EXPECT_EQ(header.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n", 0), 0u) << header;
    EXPECT_EQ(client.readCount(12), "<p>inner</p>");

    header = ask(get("/empty.bin"));
    EXPECT_NE(header.find("Content-Length: 0\r\n"), std::string::npos) << header;
    EXPECT_FALSE(client.peerClosed());
}

TEST_F(FolderServer, ServesRanges) {
    const std::string data = TsampleFolder::data();
    std::string header = ask(get("/data.bin", "Range: bytes=100-199\r\n"));
    EXPECT_EQ(header.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << header;
    EXPECT_NE(header.find("Content-Range: bytes 100-199/1000\r\n"), std::string::npos) << header;
    EXPECT_EQ(client.readCount(100), data.substr(100, 100));

    // A suffix range: the last 10 of 1000 bytes start at 1000 - 10 = 990.
    header = ask(get("/data.bin", "Range: bytes=-10\r\n"));
    EXPECT_NE(header.find("Content-Range: bytes 990-999/1000\r\n"), std::string::npos) << header;
    EXPECT_EQ(client.readCount(10), data.substr(990));
}

TEST_F(FolderServer, SaysWhenItWillClose) {
    std::string header = ask(get("/hello.txt", "Connection: close\r\n"));
    EXPECT_NE(header.find("\r\nConnection: close\r\n"), std::string::npos) << header;
    EXPECT_EQ(client.readUntilClose(), TsampleFolder::hello);
    EXPECT_TRUE(client.peerClosed());
}

struct TrefusalCase {
    const char* request;
    const char* statusLine;
    const char* why;
};

// The encoded row decodes to "/sub/../../hello.txt", one level above the folder, and gets the same
// 400 as plain dots.
const TrefusalCase refusals[] = {
    {"GET /missing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n", "no such file"},
    {"GET /sub HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n", "a folder"},
    {"GET /sub/ HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n", "a folder with its slash"},
    {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n", "the root"},
    {"GET /../hello.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", "above the folder"},
    {"GET /sub/%2E%2E/%2e%2e/hello.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", "encoded parents"},
    {"GET hello.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", "no leading slash"},
    {"POST /hello.txt HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n", "POST"},
    {"OPTIONS /hello.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n", "an unknown method"},
};

TEST_F(FolderServer, RefusesWhatIsNotAServedFile) {
    for (const TrefusalCase& c : refusals) {
        // A new connection for each row, since readUntilClose relies on the server closing after a
        // refusal.
        TrawClient one;
        ASSERT_TRUE(one.connect(port)) << c.why;
        ASSERT_TRUE(one.send(c.request)) << c.why;
        std::string reply = one.readUntilClose();
        EXPECT_EQ(reply.rfind(c.statusLine, 0), 0u) << c.why << ":\n" << reply;
        EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << c.why << ":\n" << reply;
        if (std::string(c.statusLine).find("405") != std::string::npos) {
            EXPECT_NE(reply.find("Allow: GET, HEAD\r\n"), std::string::npos) << reply;
        }
    }
}

} // namespace
} // namespace kiv
