/*
 * Tests the policing through real connections: bans, connection and download limits, speed limits,
 * timeouts, kicks and the disposal of closed records. Most tests change the global settings, send
 * requests from several clients and then look at the status line, at the record of a connection in
 * `srv.conns`, or at the reasons gathered as connections closed. Changes to speed, keep-alive or
 * kept records reach running connections only through a call on the policing. Time for the
 * policing moves with `clock.advance`, while bytes flow in real time under `runFor` and `waitFor`.
 */
#include "policingFixture.h"
#include "support/fakeOwner.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;

// An incomplete header gives an empty body, so `bodyBytes` returns 0 both before the header's end
// and when nothing has followed it.
std::string bodyOf(const std::string& got) {
    size_t end = got.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : got.substr(end + 4);
}

size_t bodyBytes(const std::string& got) {
    return bodyOf(got).size();
}

// Downloads stay in progress: the whole server sends 1000 bytes a second.
void throttleEverything(Tpolicing& p) {
    // The setting counts in units of 1000 bytes, and the limiter takes it over only with the call
    // below.
    settings().speedLimit = 1;
    p.applySpeedLimit();
}

TEST_F(PolicedServer, BannedAddressGetsTheBanReplyWithItsComment) {
    banList() = {{"10.*", "other"}, {"127.0.0.*", "noisy"}, {"127.*", "later entry"}};
    TrawClient& c = client();
    ASSERT_TRUE(get(c, "/"));
    EXPECT_EQ(statusOf(c), "HTTP/1.1 403 Banned: noisy");
    ASSERT_EQ(srv.conns.size(), 1u);
    EXPECT_EQ(connDataOf(*srv.conns[0])->disconnectReason, reasonBanned);
}

// The client sends nothing, so the server has to close by itself as soon as the connection is
// made, without a single byte of reply.
TEST_F(PolicedServer, NoReplyBanClosesAtConnectionTime) {
    banList() = {{"127.0.0.1", ""}};
    settings().noReplyBan = true;
    TrawClient& c = client();
    EXPECT_EQ(c.readUntilClose(), "");
    EXPECT_TRUE(c.peerClosed());
}

TEST_F(PolicedServer, ConnectionsPastTheLimitAreOverloaded) {
    // The first two clients stay connected after their replies and still count, which makes the
    // third one too many.
    settings().maxConnections = 2;
    TrawClient& a = client();
    ASSERT_TRUE(get(a, "/"));
    EXPECT_EQ(statusOf(a), "HTTP/1.1 200 OK");
    TrawClient& b = client();
    ASSERT_TRUE(get(b, "/"));
    EXPECT_EQ(statusOf(b), "HTTP/1.1 200 OK");
    TrawClient& c = client();
    ASSERT_TRUE(get(c, "/"));
    EXPECT_EQ(statusOf(c), "HTTP/1.1 503 Service Unavailable");
}

// Each limit is counted only when it is set, so one set alone must still bite.
TEST_F(PolicedServer, ConnectionsOfOneAddressPastItsLimitAreOverloaded) {
    settings().maxConnectionsByIp = 1;
    TrawClient& a = client();
    ASSERT_TRUE(get(a, "/"));
    EXPECT_EQ(statusOf(a), "HTTP/1.1 200 OK");
    TrawClient& b = client();
    ASSERT_TRUE(get(b, "/"));
    EXPECT_EQ(statusOf(b), "HTTP/1.1 503 Service Unavailable");
}

TEST_F(PolicedServer, WithoutLeechingPreventionTheSameFileDownloadsTwice) {
    // At 1000 bytes a second the 200000 bytes take 200 seconds, so the first download is surely
    // still running when the second is asked for.
    throttleEverything(*policing);
    settings().preventLeeching = false;
    TrawClient& a = client();
    ASSERT_TRUE(get(a, "/file/same"));
    ASSERT_TRUE(waitDownloading(1));
    TrawClient& b = client();
    ASSERT_TRUE(get(b, "/file/same"));
    EXPECT_TRUE(waitDownloading(2));
}

// Refusals answer with the page of the limits (503) or, for the script's own reasons, "deny".
TEST_F(PolicedServer, SecondDownloadFromAnAddressIsRefusedButPagesAreServed) {
    throttleEverything(*policing);
    settings().maxContemporaryDlsIp = 1;
    TrawClient& a = client();
    ASSERT_TRUE(get(a, "/file/one"));
    ASSERT_TRUE(waitDownloading(1));
    TrawClient& b = client();
    ASSERT_TRUE(get(b, "/file/two"));
    EXPECT_EQ(statusOf(b), "HTTP/1.1 503 Service Unavailable");
    // Connections are listed in the order they came, so index 1 is the refused client.
    EXPECT_EQ(connDataOf(*srv.conns[1])->disconnectReason, reasonMaxDownloads);
    // A refused download must not count as one, or it would use up the limit itself.
    EXPECT_FALSE(connDataOf(*srv.conns[1])->countAsDownload);
    TrawClient& c = client();
    // Only "/file/" requests go through the download limits, so a page is still served to an
    // address that has reached its maximum.
    ASSERT_TRUE(get(c, "/page"));
    EXPECT_EQ(statusOf(c), "HTTP/1.1 200 OK");
}

TEST_F(PolicedServer, LeechingRefusesTheSameFileOnly) {
    throttleEverything(*policing);
    // `preventLeeching` is not set here, so the refusal rests on the value the settings start
    // with.
    TrawClient& a = client();
    ASSERT_TRUE(get(a, "/file/same"));
    ASSERT_TRUE(waitDownloading(1));
    TrawClient& b = client();
    ASSERT_TRUE(get(b, "/file/same"));
    EXPECT_EQ(statusOf(b), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(connDataOf(*srv.conns[1])->disconnectReason, reasonLeeching);
    // Another file from the same address passes, which shows that the refusal was for the file and
    // not for the number of downloads.
    TrawClient& c = client();
    ASSERT_TRUE(get(c, "/file/other"));
    EXPECT_TRUE(waitDownloading(2));
}

TEST_F(PolicedServer, TheDownloadScriptDecidesLast) {
    throttleEverything(*policing);
    settings().maxContemporaryDls = 1;
    std::string verdict;
    // The script runs after the limits and overwrites their reason. An empty verdict therefore
    // lifts a refusal, and a text makes one. The verdict is held by reference and changes between
    // the requests.
    policing->hooks.downloadScript = [&](TconnData& d) { d.disconnectReason = verdict; };
    TrawClient& a = client();
    ASSERT_TRUE(get(a, "/file/one"));
    ASSERT_TRUE(waitDownloading(1));
    TrawClient& b = client();
    ASSERT_TRUE(get(b, "/file/two")); // refused by the limit, then let through by the script
    EXPECT_TRUE(waitDownloading(2));
    verdict = "not today";
    TrawClient& c = client();
    ASSERT_TRUE(get(c, "/file/three"));
    // 403 and not 503: a reason given by the script is answered with the "deny" section.
    EXPECT_EQ(statusOf(c), "HTTP/1.1 403 Forbidden");
}

TEST_F(PolicedServer, NoLimitsAccountIsNeitherRefusedNorThrottled) {
    // Both requests break several rules at once: a second connection, a second download, and the
    // same file from the same address. Full bodies show that none of them was applied, and at the
    // throttled speed each would have taken at least 200 seconds.
    Taccount vip;
    vip.user = "vip";
    vip.noLimits = true;
    accountList() = {vip};
    throttleEverything(*policing);
    settings().maxContemporaryDls = 1;
    settings().maxConnections = 1;
    TrawClient& a = client();
    ASSERT_TRUE(get(a, "/file/one", "vip"));
    TrawClient& b = client();
    ASSERT_TRUE(get(b, "/file/one", "vip"));
    EXPECT_EQ(bodyBytes(readReply(b)), downloadSize);
    EXPECT_EQ(bodyBytes(readReply(a)), downloadSize);
}

// The mechanism, not the speed: over three seconds two connections of one address share one
// 10000 B/s budget, and neither is starved.
TEST_F(PolicedServer, ConnectionsOfOneAddressShareItsSpeedLimit) {
    // Needs no call to apply it, as the fixture's `serve` passes the limit to the address on each
    // request.
    settings().speedLimitIp = 10;
    TrawClient& a = client();
    TrawClient& b = client();
    ASSERT_TRUE(get(a, "/file/one"));
    ASSERT_TRUE(get(b, "/file/two"));
    runFor(mainLoop(), 3000ms);
    size_t gotA = bodyBytes(a.readAvailable());
    size_t gotB = bodyBytes(b.readAvailable());
    // Three seconds at 10000 bytes make about 30000; the bounds are half of that and one and a
    // half times as much, to allow for uneven timing.
    EXPECT_GE(gotA + gotB, 15000u);
    EXPECT_LE(gotA + gotB, 45000u);
    EXPECT_GT(gotA, 0u);
    EXPECT_GT(gotB, 0u);
    EXPECT_EQ(policing->perIp("127.0.0.1").limiter.maxSpeed, 10000);
}

TEST_F(PolicedServer, PausedStreamingSendsNothingUntilResumed) {
    // Small enough to be read whole once the pause ends, as no speed limit is set.
    downloadSize = 20000;
    policing->setStreamingPaused(true);
    TrawClient& c = client();
    ASSERT_TRUE(get(c, "/file/one"));
    // More than a second, so that a limiter refilling in the meantime would show. The header may
    // arrive or not: only body bytes are counted.
    runFor(mainLoop(), 1200ms);
    EXPECT_EQ(bodyBytes(c.readAvailable()), 0u);
    policing->setStreamingPaused(false);
    // Resuming goes back to the speed in the settings, which here is none.
    EXPECT_EQ(policing->globalLimiter.maxSpeed, TspeedLimiter::unlimited);
    EXPECT_EQ(c.readCount(downloadSize).size(), downloadSize);
}

TEST_F(PolicedServer, IdleConnectionTimesOutWithInactivity) {
    settings().connectionsTimeout = 60;
    TrawClient& c = client();
    ASSERT_TRUE(get(c, "/"));
    readReply(c);
    // The limit is reached at exactly 60 seconds: 59 leave the connection open and one more closes
    // it. Only the policing's clock moves, so the test does not wait.
    clock.advance(59s);
    policing->everySecond();
    // Gives a wrongly early close the time to reach the client before the check.
    runFor(mainLoop(), 50ms);
    EXPECT_FALSE(c.peerClosed());
    clock.advance(1s);
    policing->everySecond();
    c.readUntilClose();
    EXPECT_TRUE(c.peerClosed());
    // The client closes its side as well, so that the server finishes the disconnection and the
    // reason is recorded.
    c.close();
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return !disconnectReasons.empty(); }));
    EXPECT_EQ(disconnectReasons, std::vector<std::string>{reasonInactivity});
}

TEST_F(PolicedServer, QuitsAfterMinutesWithoutDownloads) {
    settings().noDownloadTimeout = 1;
    int quits = 0;
    policing->hooks.quit = [&] { ++quits; };
    // The setting is in minutes and must be exceeded: exactly 60 seconds do not quit, 61 do.
    clock.advance(60s);
    policing->everySecond();
    EXPECT_EQ(quits, 0);
    clock.advance(1s);
    policing->everySecond();
    // A second tick at the same time must not ask to quit again.
    policing->everySecond();
    EXPECT_EQ(quits, 1);
    // Activity starts the count anew, so 30 seconds later the minute is not yet over.
    policing->noteDownloadActivity();
    clock.advance(30s);
    policing->everySecond();
    EXPECT_EQ(quits, 1);
}

TEST_F(PolicedServer, ClosedRecordsAreDisposedOrKeptListed) {
    TrawClient& gone = client();
    ASSERT_TRUE(get(gone, "/"));
    readReply(gone);
    gone.close();
    // A closed record first waits for disposal and is freed only by `disposeClosed`, so code still
    // holding it is not left with a dead pointer.
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return policing->disposalCount() == 1; }));
    policing->disposeClosed();
    EXPECT_EQ(policing->disposalCount(), 0u);
    EXPECT_TRUE(srv.offlines.empty());

    settings().leaveDisconnectedConnections = true;
    TrawClient& kept = client();
    ASSERT_TRUE(get(kept, "/file/one"));
    readReply(kept);
    // Moved before the close, so the record's time spans two seconds: 200000 bytes / 2 = 100000 a
    // second.
    clock.advance(2s);
    kept.close();
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return srv.offlines.size() == 1; }));
    TconnData* record = connDataOf(*srv.offlines[0]);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->toDelete);
    EXPECT_NEAR(record->averageSpeed, static_cast<double>(downloadSize) / 2, 1); // two seconds on the clock
    settings().leaveDisconnectedConnections = false;
    // Switching the setting off does not touch records already kept. This call marks them for
    // deletion, and `record` stays valid until `disposeClosed` below.
    policing->leaveDisconnectedChanged();
    EXPECT_TRUE(record->toDelete);
    policing->disposeClosed();
    EXPECT_TRUE(srv.offlines.empty());
}

TEST_F(PolicedServer, KickingSetsItsReasonOnTheRightConnections) {
    throttleEverything(*policing);
    TrawClient& idle = client();
    TrawClient& busy = client();
    ASSERT_TRUE(get(busy, "/file/one"));
    // The download must have begun before the kick, or the busy client would count as idle too.
    ASSERT_TRUE(waitDownloading(1));
    policing->kickIdle();
    idle.readUntilClose();
    EXPECT_TRUE(idle.peerClosed());
    runFor(mainLoop(), 50ms);
    EXPECT_FALSE(busy.peerClosed());

    // The ban is added after the client connected, so `kickBanned` has to check the open
    // connections against the new list.
    banList() = {{"127.0.0.1", "gone"}};
    policing->kickBanned();
    busy.readUntilClose();
    // Reasons are recorded as connections close, so closing the idle client first fixes the order
    // expected below.
    idle.close();
    busy.close();
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return disconnectReasons.size() == 2; }));
    EXPECT_EQ(disconnectReasons, (std::vector<std::string>{reasonKicked, reasonKickBanned}));
}

TEST_F(PolicedServer, SendBuffersAreLeftToTheKernel) {
    TrawClient& c = client();
    ASSERT_TRUE(get(c, "/file/one"));
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return !srv.conns.empty(); }));
    EXPECT_EQ(srv.conns[0]->sndBufSize, 0); // never pinned, so the kernel keeps sizing it
}

TEST_F(PolicedServer, SwitchingKeepAliveOffClosesIdleConnections) {
    TrawClient& c = client();
    ASSERT_TRUE(get(c, "/"));
    readReply(c);
    settings().persistentConnections = false;
    // The new setting reaches the server with this call, which also has to close connections
    // waiting between requests, not just refuse to keep later ones.
    policing->persistentConnectionsChanged();
    EXPECT_FALSE(srv.persistentConnections);
    c.readUntilClose();
    EXPECT_TRUE(c.peerClosed());
}

TEST_F(PolicedServer, AppliedOptionsReachTheServerTheLimiterAndTheConnections) {
    TrawClient& c = client();
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return srv.conns.size() == 1; }));
    settings().speedLimit = 20;
    settings().persistentConnections = false;
    banList() = {{"127.0.0.1", "gone"}};
    // One call has to carry over the speed, the keep-alive setting and the ban list, each of which
    // has a call of its own in the tests above.
    policing->optionsApplied();
    EXPECT_EQ(policing->globalLimiter.maxSpeed, limiterSpeed(20));
    EXPECT_FALSE(srv.persistentConnections);
    c.readUntilClose();
    EXPECT_TRUE(c.peerClosed());
}

TEST_F(PolicedServer, KickAddressTakesOnlyThatAddressOrEveryone) {
    TrawClient& a = client();
    TrawClient& b = client();
    // Both must be accepted before the list is indexed; the first client is then index 0.
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return srv.conns.size() == 2; }));
    connDataOf(*srv.conns[0])->address = "10.0.0.9"; // as if forwarded by a proxy
    policing->kickAddress("127.0.0.1");
    b.readUntilClose();
    EXPECT_TRUE(b.peerClosed());
    EXPECT_FALSE(a.peerClosed());
    policing->kickAddress("*");
    a.readUntilClose();
    EXPECT_TRUE(a.peerClosed());
}

TEST_F(PolicedServer, BanPromptAddsTheEntryAndOffersToKick) {
    TfakeOwner o;
    TrawClient& c = client();
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return srv.conns.size() == 1; }));
    // The answers are used in order: the address mask first, then the comment. The mask covers
    // more than the address offered, and the entry is made from what was typed.
    o.textAnswers = {"127.0.0.*", "too many"};
    o.answers = {anYes};
    EXPECT_TRUE(policing->banPrompt(o, "127.0.0.1"));
    EXPECT_EQ(banList(), (TbanList{{"127.0.0.*", "too many"}}));
    ASSERT_EQ(o.textsOf(TfakeOwner::fkAsk).size(), 1u);
    EXPECT_EQ(o.textsOf(TfakeOwner::fkAsk)[0],
              "There are 1 open connections from this address.\rDo you want to kick them all now?");
    c.readUntilClose();
    EXPECT_TRUE(c.peerClosed());

    // One answer is enough this time: a mask already in the list is turned down before a comment
    // is asked for, and the list keeps its single entry.
    o.textAnswers = {"127.0.0.*"};
    EXPECT_FALSE(policing->banPrompt(o, "127.0.0.1"));
    EXPECT_EQ(o.textsOf(TfakeOwner::fkMessage),
              std::vector<std::string>{"This IP address is already banned"});
    EXPECT_EQ(banList().size(), 1u);
}

TEST_F(PolicedServer, RequestHostIsTheProxysForwardedHostOnlyForTrustedProxies) {
    // The Host value contains angle brackets, which must be gone from the result:
    // "exa<mple>.org:8080" becomes "example.org:8080".
    const std::string request =
        "GET /host HTTP/1.1\r\nHost: exa<mple>.org:8080\r\nX-Forwarded-Host: proxy.example\r\n\r\n";
    TrawClient& c = client();
    ASSERT_TRUE(c.send(request));
    EXPECT_EQ(bodyOf(readReply(c)), "proxy.example");
    settings().forwardedMask = "10.*";
    ASSERT_TRUE(c.send(request));
    EXPECT_EQ(bodyOf(readReply(c)), "example.org:8080");
}

} // namespace
} // namespace kiv
