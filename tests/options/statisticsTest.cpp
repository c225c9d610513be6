// Totals, addresses ever connected, counts over connections, uptime and the tray number.

#include "options/statistics.h"

#include "httpserver/httpSrv.h"
#include "options/logConnRecord.h"
#include "options/settings.h"
#include "support/fakeOwner.h"
#include "util/formats.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// A total is the amount loaded from the settings plus what the server's own counter has gathered
// since. A reset therefore has to cancel the counter's present value without touching the counter
// itself.
TEST(Statistics, ResetTotalsKeepsTheServerCounters) {
    ThttpSrv srv;
    Tstatistics st;
    st.srv = &srv;
    Tsettings s;
    s.outTotal = 1000;
    s.inTotal = 50;
    s.hitsTotal = 7;
    s.downloadsTotal = 3;
    s.uploadTotal = 2;
    // The repeated address counts once, and ipsEver() gives the addresses sorted, whatever their
    // order in the settings.
    s.ipsEverConnected = {"9.9.9.9", "1.1.1.1", "9.9.9.9"};
    st.loadFrom(s);
    srv.bytesSent = 500;
    srv.bytesReceived = 5;
    // Stored plus live: 1000 + 500 going out and 50 + 5 coming in.
    EXPECT_EQ(st.totalOut(), 1500);
    EXPECT_EQ(st.totalIn(), 55);
    EXPECT_EQ(st.ipsEver(), (std::vector<std::string>{"1.1.1.1", "9.9.9.9"}));

    st.resetTotals();
    EXPECT_EQ("Total Out: " + formatSize(st.totalOut()), "Total Out: 0 B");
    EXPECT_EQ(st.totalIn(), 0);
    EXPECT_EQ(st.hitsTotal + st.downloadsTotal + st.uploadsTotal, 0u);
    // The counter stays at 500 while the total reads 0. After 20 more bytes it stands at 520 and
    // the total at 20.
    EXPECT_EQ(srv.bytesSent, 500);
    srv.bytesSent += 20;
    EXPECT_EQ(st.totalOut(), 20);

    st.countHit();
    st.countDownload();
    st.storeTo(s);
    EXPECT_EQ(s.outTotal, 20);
    EXPECT_EQ(s.hitsTotal, 1);
    EXPECT_EQ(s.downloadsTotal, 1);
    EXPECT_EQ(s.uploadTotal, 0);
    // resetTotals() leaves the addresses alone, so both are still written back.
    EXPECT_EQ(s.ipsEverConnected.size(), 2u);

    st.countUpload();
    // Clears the byte totals only, so the upload counted just before survives.
    st.resetByteTotals();
    EXPECT_EQ(st.totalOut(), 0);
    EXPECT_EQ(st.uploadsTotal, 1u);
}

TEST(Statistics, ResetOfByteTotalsIsAsked) {
    TfakeOwnerScope owner;
    ThttpSrv srv;
    srv.bytesSent = 70;
    Tstatistics st;
    st.srv = &srv;
    st.hitsTotal = 3;
    // Answers are used up in order: the first question gets no, which must change nothing, and the
    // second gets yes.
    owner.fake.answers = {anNo, anYes};
    EXPECT_FALSE(st.confirmResetByteTotals());
    EXPECT_EQ(st.totalOut(), 70);
    EXPECT_TRUE(st.confirmResetByteTotals());
    EXPECT_EQ(st.totalOut(), 0);
    EXPECT_EQ(st.hitsTotal, 3u);
    EXPECT_EQ(owner.fake.textsOf(TfakeOwner::fkAsk).front(), "Do you want to reset total in/out?");
}

TEST(Statistics, AddressesEverConnectedAndTrayNumber) {
    TfakeOwnerScope owner;
    Tstatistics st;
    EXPECT_TRUE(st.addIpEver("10.0.0.2"));
    EXPECT_TRUE(st.addIpEver("10.0.0.10"));
    EXPECT_FALSE(st.addIpEver("10.0.0.2"));
    // Only a new address reports a counter change, so three calls with one repeat make two.
    EXPECT_EQ(owner.fake.counterChanges, 2);
    EXPECT_EQ(st.ipsEverText(), "10.0.0.10\r\n10.0.0.2\r\n");
    EXPECT_EQ(st.ipsEverTotalText(), "Total: 2");
    EXPECT_EQ(st.trayNumber("ips-ever"), 2);
    st.downloadsTotal = 4;
    st.hitsTotal = 9;
    EXPECT_EQ(st.trayNumber("downloads"), 4);
    EXPECT_EQ(st.trayNumber("hits"), 9);
    EXPECT_EQ(st.trayNumber("connections"), 0);
    EXPECT_EQ(st.trayNumber("something else"), 0);
    st.clearIpsEver();
    EXPECT_EQ(st.trayNumber("ips-ever"), 0);
}

TEST(Statistics, UptimeText) {
    using std::chrono::hours, std::chrono::seconds;
    EXPECT_EQ(uptimeText(false, seconds(5)), "server down");
    EXPECT_EQ(uptimeText(true, seconds(0)), "00:00:00");
    // One second short of a full day, so no day prefix yet.
    EXPECT_EQ(uptimeText(true, hours(23) + seconds(3599)), "23:59:59");
    EXPECT_EQ(uptimeText(true, hours(26)), "(1 days) 02:00:00");
    EXPECT_EQ(uptimeText(true, hours(24 * 12) + seconds(61)), "(12 days) 00:01:01");

    Tstatistics st;
    EXPECT_EQ(st.uptimeText(), "server down"); // before the first start
}

TEST(Statistics, SpeedText) {
    // A kilobyte is 1000 bytes here: 12345 gives 12.3, while dividing by 1024 would give 12.1.
    EXPECT_EQ(speedText("Out", 12345), "Out: 12.3 KB/s");
    EXPECT_EQ(speedText("In", 0), "In: 0.0 KB/s");
}

TEST(Statistics, DistinctAddressesAndConnections) {
    TconnRecord a, b, c;
    a.address = "1.1.1.1";
    b.address = "1.1.1.1";
    c.address = "2.2.2.2";
    std::vector<TconnRecord*> conns{&a, &b, &c};
    EXPECT_EQ(distinctAddresses(conns, false, false), 2);
    EXPECT_EQ(connectionsFrom(conns, "1.1.1.1"), 2);
    // Records without a live request are not downloading.
    a.countAsDownload = true;
    EXPECT_EQ(distinctAddresses(conns, true, false), 0);
    EXPECT_EQ(downloads(conns, "", ""), 0);
    EXPECT_EQ(distinctAddresses(conns, false, true), 1); // all without a user
    TconnRecord d, e;
    d.address = "3.3.3.3";
    e.address = "2.2.2.2";
    // Equal addresses are kept apart in this list, so comparing neighbours alone would count five
    // instead of three.
    EXPECT_EQ(distinctAddresses(std::vector<TconnRecord*>{&c, &a, &d, &e, &b}, false, false), 3);
}

} // namespace
} // namespace kiv
