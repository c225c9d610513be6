/*
 * Runs a real server and its raw clients on the one main loop, so a test makes progress only while
 * something it calls runs that loop. The constructor hooks onEvent before starting the server, so
 * evServerStarted is recorded too. Tests then set answer, open clients and compare replies or the
 * recorded events. The destructor closes the clients and runs the loop until the connections are
 * gone.
 */
#include "serverFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kiv {

ServerTest::ServerTest() {
    srv.onEvent = [this](TsrvEvent e, ThttpConn* c) {
        // Recorded before the callbacks run, so the event counts even if a callback throws or runs
        // the loop itself.
        events.push_back({e, c});
        if (c && onAnyEvent) onAnyEvent(e, *c);
        if (e == evRequestReady && answer) answer(*c);
    };
    srv.setPort("0");
    EXPECT_TRUE(srv.start("127.0.0.1"));
    char tmpl[] = "/tmp/kiv-server-test-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why tmpl is a writable array.
    folder = mkdtemp(tmpl);
}

ServerTest::~ServerTest() {
    for (auto& c : clients)
        c->close();
    // Let the server see the clients go before it is destroyed.
    waitFor(
        mainLoop(), [this] { return srv.conns.empty(); }, std::chrono::seconds(2));
    std::filesystem::remove_all(folder);
}

TrawClient& ServerTest::client() {
    // Held by pointer, so references returned earlier stay valid when the vector grows.
    clients.push_back(std::make_unique<TrawClient>(mainLoop()));
    EXPECT_TRUE(clients.back()->connect(port()));
    return *clients.back();
}

std::string ServerTest::makeFile(const std::string& name, const std::string& bytes) {
    std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::vector<std::string> ServerTest::eventNames(ThttpConn* conn) const {
    std::vector<std::string> out;
    for (const Tevent& e : events)
        if (!conn || e.conn == conn) out.emplace_back(srvEventName(e.event));
    return out;
}

int ServerTest::count(TsrvEvent event) const {
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [event](const Tevent& e) { return e.event == event; }));
}

bool ServerTest::waitEvent(TsrvEvent event, int times) {
    // Events recorded before the call count too.
    return waitFor(mainLoop(), [&] { return count(event) >= times; });
}

std::string ServerTest::readReply(TrawClient& c) {
    std::string head = c.readUntil("\r\n\r\n");
    static const std::string lengthName = "\r\nContent-Length: ";
    size_t at = head.find(lengthName);
    if (at == std::string::npos) return head + c.readUntilClose();
    size_t length = std::stoul(head.substr(at + lengthName.size()));
    return head + c.readCount(length);
}

std::string patternBytes(size_t count) {
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
}

} // namespace kiv
