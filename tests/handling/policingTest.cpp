/*
 * Checks policing's plain decision functions on fixed inputs: shortening a user agent, filtering
 * host text, converting a speed, and judging download and connection counts against limits. No
 * server runs here; the counts are passed in as literals and the limits come from a local
 * Tsettings. The two tables are walked row by row, and a failing row prints its own input so it
 * can be told from its neighbours.
 */
#include "handling/policing.h"

#include "options/settings.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// The end of the result depends on the token: MSIE stops before the semicolon, while Chrome and
// Crazy Browser run to the end of the text, closing bracket included. Angle brackets are dropped
// even when no token matches.
TEST(ShortAgent, ReducesToTheBrowsersOwnToken) {
    struct {
        const char* agent;
        const char* expected;
    } cases[] = {
        {"Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0", "Mozilla/5.0"},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "MSIE 6.0"},
        {"Opera/9.80 (Windows NT 6.1; U; en) Presto/2.2.15", "Opera/9.80"},
        // Chrome comes before WebKit and Mozilla in the order of tokens.
        {"Mozilla/5.0 (X11; Linux) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
         "Chrome/120.0 Safari/537.36"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X)", "iPhone"},
        {"Mozilla/4.0 (compatible; MSIE 7.0; Crazy Browser 3.0.5)", "Crazy Browser 3.0.5)"},
        {"Wget/1.21", "Wget/1.21"},
        {"mozilla/5.0 (lower case is no token)", "mozilla/5.0 (lower case is no token)"},
        {"<script>x</script>", "scriptx/script"},
        {"Mozilla<b>/5.0 (X11)", "Mozillab/5.0"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortAgent(c.agent), c.expected) << c.agent;
}

TEST(HostCharacters, KeepsNamesAddressesAndPorts) {
    EXPECT_EQ(hostCharacters("Example-1.org:8080"), "Example-1.org:8080");
    EXPECT_EQ(hostCharacters("a b\"<c>/d\\e_f\r\n"), "abcde_f");
}

// 0.0015 gives 1.5 bytes, rounded to 2. Zero stays a real speed of 0; it does not mean unlimited.
TEST(LimiterSpeed, KilobytesOfAThousandBytesRoundedNegativeUnlimited) {
    EXPECT_EQ(limiterSpeed(10), 10000);
    EXPECT_EQ(limiterSpeed(0.0015), 2);
    EXPECT_EQ(limiterSpeed(0), 0);
    EXPECT_EQ(limiterSpeed(-1), TspeedLimiter::unlimited);
    EXPECT_EQ(limiterSpeed(1e12), TspeedLimiter::unlimited);
}

// A limit of 0 is off, and a count equal to its limit still passes: with a limit of 2, a first
// count of 2 is accepted and 3 is refused. The leeching check refuses from a fourth count of 2.
TEST(DownloadLimitReason, FirstLimitThatAppliesNamesTheRefusal) {
    Tsettings s;
    EXPECT_TRUE(s.preventLeeching);
    struct {
        int64_t dls, dlsIp, ipsDownloading;
        bool leeching;
        TdownloadCounts n;
        std::string expected;
    } cases[] = {
        {0, 0, 0, true, {9, 9, 9, 1}, ""},
        {2, 0, 0, true, {2, 2, 1, 1}, ""},
        {2, 0, 0, true, {3, 1, 3, 1}, reasonMaxDownloads},
        {0, 1, 0, true, {2, 2, 1, 1}, reasonMaxDownloads},
        {0, 0, 1, true, {2, 1, 2, 1}, reasonMaxAddressesDownloading},
        {0, 0, 0, true, {2, 2, 1, 2}, reasonLeeching},
        {0, 0, 0, false, {2, 2, 1, 2}, ""},
        {0, 1, 0, true, {2, 2, 1, 2}, reasonMaxDownloads}, // the count limits come first
    };
    for (const auto& c : cases) {
        s.maxContemporaryDls = c.dls;
        s.maxContemporaryDlsIp = c.dlsIp;
        s.maxIpsDownloading = c.ipsDownloading;
        s.preventLeeching = c.leeching;
        EXPECT_EQ(downloadLimitReason(s, c.n), c.expected)
            << c.dls << " " << c.dlsIp << " " << c.ipsDownloading << " " << c.leeching;
    }
}

TEST(ConnectionLimits, ExceededOnlyPastASetLimit) {
    Tsettings s;
    EXPECT_FALSE(connectionLimitsExceeded(s, {100, 100, 100}));
    s.maxConnections = 2;
    EXPECT_FALSE(connectionLimitsExceeded(s, {2, 2, 1}));
    EXPECT_TRUE(connectionLimitsExceeded(s, {3, 1, 1}));
    // Start again from default settings, so that the next result comes from one limit alone.
    s = {};
    s.maxConnectionsByIp = 1;
    EXPECT_TRUE(connectionLimitsExceeded(s, {2, 2, 1}));
    EXPECT_FALSE(connectionLimitsExceeded(s, {2, 1, 2}));
    s = {};
    s.maxIps = 1;
    EXPECT_TRUE(connectionLimitsExceeded(s, {2, 1, 2}));
}

} // namespace
} // namespace kiv
