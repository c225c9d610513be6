#pragma once

// A log on its own settings and a clock that stands still (2026-12-22 15:04:05 local, one hour
// east of Greenwich), with one connection record from 1.2.3.4:5555 whose request and reply the test
// fills, and a temporary folder for log files.

#include "httpserver/reply.h"
#include "httpserver/request.h"
#include "options/log.h"
#include "options/settings.h"
#include "support/fakeClock.h"
#include "support/fakeOwner.h"
#include "util/files.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace kiv {

// 2026-12-22 15:04:05 local time, one hour east of Greenwich.
inline TfakeClock logClock() {
    using namespace std::chrono;
    TfakeClock c;
    c.utc = sys_days{year{2026} / 12 / 22} + hours{14} + minutes{4} + seconds{5};
    c.offset = hours{1};
    return c;
}

class LogTest : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/kiv-log-XXXXXX";
        dir = ::mkdtemp(pattern);
        log.dateForms = {"%m/%d/%y", "%H:%M:%S"};
        rec.address = "1.2.3.4";
        request.method = ThttpMethod::GET;
        request.url = "/a%20b.txt";
        request.full = "GET /a%20b.txt HTTP/1.1\r\nHost: x\r\nReferer: http://r/";
        request.headers.add("Host", "x");
        request.headers.add("Referer", "http://r/");
        reply.mode = rmHeadAndBody;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void event(TsrvEvent e) {
        facts.statusCode = replyModeCode(reply.mode);
        log.logServerEvent(e, &rec, facts);
    }
    std::string screen() const { return log.screen.text(); }
    std::string file(const std::string& name) const { return loadFile(dir + "/" + name); }

    Tsettings s;
    TfakeClock clock = logClock();
    Tlog log{s, clock};
    TfakeOwnerScope ownerScope;
    TconnRecord rec;
    ThttpRequest request;
    ThttpReply reply;
    TconnFacts facts{&request, &reply, "5555", "8080", ""};
    std::string dir;
};

} // namespace kiv
