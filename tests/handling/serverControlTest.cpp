/*
 * Exercises starting, stopping and restarting the server, together with the messages the owner
 * sees and the option hooks that switch it. The tests open real sockets: one class occupies a port
 * to force failures, and port "0" lets the system pick a free one. The fixture ties the statistics
 * to its server and puts the global option hooks back afterwards. Tests that toggle the server
 * install a fake owner first, which records messages and supplies answers to questions.
 */
#include "handling/serverControl.h"

#include "options/optionsHooks.h"
#include "options/statistics.h"
#include "policingFixture.h"
#include "support/fakeOwner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kiv {
namespace {

// A port held by a plain listening socket of this process on every address.
class TheldPort {
public:
    // The port in the zeroed address is 0, so the system chooses a free one at bind, and
    // getsockname reads back which. The checks are EXPECT because the ASSERT macros return from
    // the function and cannot be used in a constructor.
    TheldPort() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd, 1), 0);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = std::to_string(ntohs(a.sin_port));
    }
    ~TheldPort() { close(fd); }
    // A copy would close the same descriptor a second time.
    TheldPort(const TheldPort&) = delete;
    TheldPort& operator=(const TheldPort&) = delete;
    int fd;
    std::string port;
};

// An empty address stays empty, loopback is accepted although the list lacks it, and an address
// that is not local becomes empty. An unknown port owner is worded as "another software".
TEST(ServerControlText, ListenAddressAndPortMessage) {
    std::vector<std::string> local{"192.168.1.20", "10.0.0.3"};
    EXPECT_EQ(usableListenAddress("", local), "");
    EXPECT_EQ(usableListenAddress("127.0.0.1", local), "127.0.0.1");
    EXPECT_EQ(usableListenAddress("10.0.0.3", local), "10.0.0.3");
    EXPECT_EQ(usableListenAddress("10.0.0.4", local), "");
    EXPECT_EQ(cannotOpenPortMessage("/usr/sbin/daemon"),
              "Cannot open port.\rIt is already used by /usr/sbin/daemon");
    EXPECT_EQ(cannotOpenPortMessage(""), "Cannot open port.\rIt is already used by another software");
    EXPECT_EQ(defaultPorts(), (std::vector<std::string>{"80", "8080", "280", "10080", "0"}));
}

class ServerControl : public testing::Test {
protected:
    ServerControl() { stats.srv = &srv; }
    // The body runs before the members are destroyed, so the server is stopped and the hooks that
    // refer to srv and stats are replaced while both still exist.
    ~ServerControl() override {
        srv.stop();
        optionsHooks() = savedHooks;
    }
    TglobalsGuard globals;
    // Copied when the fixture is built, before a test can install its own hooks.
    ToptionsHooks savedHooks = optionsHooks();
    ThttpSrv srv;
    Tstatistics stats;
};

TEST_F(ServerControl, TakesTheFirstFreePortOfTheList) {
    TheldPort held;
    // The held port fails and "0" succeeds. The server must then report the number it was really
    // given, not the "0" it asked for.
    ASSERT_TRUE(startServer(srv, stats, {held.port, "0"}));
    EXPECT_NE(srv.port(), held.port);
    EXPECT_NE(srv.port(), "0");
    EXPECT_NE(stats.uptimeText(), "server down");
}

TEST_F(ServerControl, ConfiguredPortIsTheOnlyOneTriedAndItsOwnerIsNamed) {
    TheldPort held;
    // The "0" passed in the list below would succeed, so a failed start shows that the configured
    // port shuts the list out.
    settings().port = held.port;
    EXPECT_FALSE(startServer(srv, stats, {"0"}));
    EXPECT_FALSE(srv.active());
    char self[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. This
    // process holds the port itself, hence the expected owner is the test's own executable.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(portOwnerProgram(held.port), std::string(self, size_t(n)));
    EXPECT_EQ(portOwnerProgram("not a port"), "");

    TfakeOwnerScope owner;
    Tpolicing p(srv);
    EXPECT_FALSE(toggleServer(p, stats));
    EXPECT_EQ(owner.fake.textsOf(TfakeOwner::fkMessage),
              std::vector<std::string>{cannotOpenPortMessage(portOwnerProgram(held.port))});
}

TEST_F(ServerControl, UnusableListenAddressIsCleared) {
    // This address lies in a range reserved for documentation, so it should not belong to the
    // machine. The start goes on without it and the setting is emptied.
    settings().listenOn = "203.0.113.77";
    ASSERT_TRUE(startServer(srv, stats, {"0"}));
    EXPECT_EQ(settings().listenOn, "");
}

TEST_F(ServerControl, ToggleStopsAndOffersToCloseOpenConnections) {
    TfakeOwnerScope owner;
    Tpolicing p(srv);
    srv.onEvent = [&](TsrvEvent e, ThttpConn* c) {
        if (e == evConnected) p.connected(*c);
        if (e == evDisconnected) p.disconnected(*connDataOf(*c));
    };
    settings().listenOn = "127.0.0.1";
    ASSERT_TRUE(toggleServer(p, stats));
    ASSERT_TRUE(srv.active());
    TrawClient c;
    ASSERT_TRUE(c.connect(static_cast<uint16_t>(std::stoi(srv.port()))));
    // The server must have accepted the connection before the toggle, or the question would not
    // count 1.
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return srv.conns.size() == 1; }));
    owner.fake.answers = {anYes};
    EXPECT_FALSE(toggleServer(p, stats));
    EXPECT_FALSE(srv.active());
    EXPECT_EQ(owner.fake.textsOf(TfakeOwner::fkAsk),
              std::vector<std::string>{"There are 1 connections open.\rDo you want to close them now?"});
    c.readUntilClose();
    EXPECT_TRUE(c.peerClosed());
    c.close();
    // A closed connection's record waits in the policing object until disposeClosed() is called.
    EXPECT_TRUE(waitFor(mainLoop(), [&] { return p.disposalCount() == 1; }));
    p.disposeClosed();
    // The handler refers to the local p, which is gone before the fixture's destructor stops the
    // server.
    srv.onEvent = nullptr;
}

TEST_F(ServerControl, RestartKeepsThePortAndTakesTheNewAddress) {
    ASSERT_TRUE(startServer(srv, stats, {"0"}));
    // The start asked for "0", so a restart that asked again could land on another number; the one
    // obtained the first time must be reused.
    std::string port = srv.port();
    settings().listenOn = "127.0.0.1";
    ASSERT_TRUE(restartServer(srv));
    EXPECT_EQ(srv.port(), port);
    TrawClient c;
    EXPECT_TRUE(c.connect(static_cast<uint16_t>(std::stoi(port))));
}

TEST_F(ServerControl, OptionsSwitchTheServerThroughTheHooks) {
    settings().port = "0";
    installServerHooks(srv, stats);
    optionsHooks().setServerActive(true);
    EXPECT_TRUE(optionsHooks().serverActive());
    optionsHooks().setServerActive(false);
    EXPECT_FALSE(srv.active());
}

} // namespace
} // namespace kiv
