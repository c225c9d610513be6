// An archive served by the server library: the whole of it, a resumed range, and a resume into a
// file that is gone.

#include "archiveStreamFixture.h"
#include "httpserver/httpConn.h"
#include "httpserver/httpSrv.h"
#include "support/rawClient.h"
#include "support/waitFor.h"

#include <unistd.h>

namespace kiv::archiveTesting {
namespace {

// Runs a real server on the loopback address whose handler builds a new archive from `files` for
// every request. The constructor also reads the same archive directly into `whole`, which the
// replies are compared with. Tests go through get(), one request per fixture.
class ArchiveServing : public ArchiveTest {
protected:
    ArchiveServing() {
        srv.onEvent = [this](TsrvEvent e, ThttpConn* c) {
            // Counted ahead of the early return below, which drops every event but the ready
            // request.
            if (e == evCannotOpenFile) ++cannotOpen;
            if (e != evRequestReady) return;
            auto tar = std::make_unique<TtarStream>();
            for (const std::string& f : files)
                EXPECT_TRUE(tar->addFile(f));
            c->reply.mode = rmHeadAndBody;
            c->reply.contentType = "application/x-tar";
            c->reply.bodyMode = bmStream;
            // The reply takes over the stream, which is why each request needs its own.
            c->reply.bodyStream = std::move(tar);
        };
        // Port 0 lets the system pick a free one; get() asks the server which it was.
        srv.setPort("0");
        EXPECT_TRUE(srv.start("127.0.0.1"));
        // Filling `files` after the start is fine because the handler reads the list when a
        // request arrives, and none is sent before get().
        for (size_t i = 0; i < 3; ++i)
            files.push_back(
                makeFile("f" + std::to_string(i), patternBytes(300000 + i, static_cast<unsigned>(i))));
        TtarStream tar;
        for (const std::string& f : files)
            tar.addFile(f);
        whole = readRest(tar);
        third = dataStart(tar, 2);
    }
    ~ArchiveServing() override {
        // Closing the client lets the server drop its connection. The wait, two seconds at most,
        // comes before the members are destroyed and the base class removes the folder, so a reply
        // still in progress keeps its server and files.
        client.close();
        waitFor(
            mainLoop(), [this] { return srv.conns.empty(); }, std::chrono::seconds(2));
    }

    // The header through its empty line and Content-Length bytes of body.
    std::string get(const std::string& extraHeader) {
        EXPECT_TRUE(client.connect(static_cast<uint16_t>(std::stoi(srv.port()))));
        EXPECT_TRUE(client.send("GET /a.tar HTTP/1.1\r\n" + extraHeader + "\r\n"));
        std::string head = client.readUntil("\r\n\r\n");
        size_t at = head.find("Content-Length: ");
        if (at == std::string::npos) return head;
        // 16 is the length of "Content-Length: "; stoul stops at the carriage return after the
        // digits.
        return head + client.readCount(std::stoul(head.substr(at + 16)));
    }

    ThttpSrv srv;
    TrawClient client{mainLoop()};
    std::vector<std::string> files;
    std::string whole;
    int64_t third = 0;
    int cannotOpen = 0;
};

TEST_F(ArchiveServing, TheWholeArchiveWithItsLength) {
    EXPECT_EQ(get(""), "HTTP/1.1 200 OK\r\nContent-Type: application/x-tar\r\nContent-Length: " +
                           std::to_string(whole.size()) + "\r\n\r\n" + whole);
}

TEST_F(ArchiveServing, ARangeResumesInsideTheThirdFile) {
    // 4321 bytes past the start of the third file's data, so the reply has to begin in the middle
    // of a file. The range is left open and runs to size - 1, which makes the length size - from.
    int64_t from = third + 4321, size = static_cast<int64_t>(whole.size());
    EXPECT_EQ(get("Range: bytes=" + std::to_string(from) + "-\r\n"),
              "HTTP/1.1 206 Partial Content\r\nContent-Type: application/x-tar\r\nContent-Range: bytes " +
                  std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size) +
                  "\r\nContent-Length: " + std::to_string(size - from) + "\r\n\r\n" +
                  whole.substr(static_cast<size_t>(from)));
}

TEST_F(ArchiveServing, AResumeIntoAVanishedFileIsAnError) {
    // Listed when the archive was built, gone when the reply seeks into it.
    srv.onEvent = [this, next = srv.onEvent](TsrvEvent e, ThttpConn* c) {
        // The original handler goes first so that addFile still finds all three files. Unlinking
        // before it would fail that check and leave the third file out of the archive.
        next(e, c);
        if (e == evRequestReady) unlink(files[2].c_str());
    };
    // The offset lies in the data, not the header, because a seek to the header of a missing file
    // still succeeds.
    std::string reply = get("Range: bytes=" + std::to_string(third + 10) + "-\r\n");
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(cannotOpen, 1);
}

} // namespace
} // namespace kiv::archiveTesting
