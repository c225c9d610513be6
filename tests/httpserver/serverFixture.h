#pragma once

#include "httpserver/httpSrv.h"
#include "support/rawClient.h"
#include "support/waitFor.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kiv {

// A server on 127.0.0.1, port 0, on the main loop, that records every event and answers each
// request with `answer`. Files for bodies go in a temporary folder removed afterwards.
class ServerTest : public testing::Test {
protected:
    struct Tevent {
        TsrvEvent event;
        ThttpConn* conn;
    };

    ServerTest();
    ~ServerTest() override;

    uint16_t port() const { return static_cast<uint16_t>(std::stoi(srv.port())); }
    // A connected client; fails the test when it cannot connect.
    TrawClient& client();
    // Writes `bytes` to a file in the temporary folder; returns its path.
    std::string makeFile(const std::string& name, const std::string& bytes);
    // The events recorded so far, as names, optionally only those of `conn`.
    std::vector<std::string> eventNames(ThttpConn* conn = nullptr) const;
    int count(TsrvEvent event) const;
    bool waitEvent(TsrvEvent event, int times = 1);
    // One reply read from `c`: the header through its empty line, then Content-Length bytes,
    // or (without Content-Length) everything until the server closes.
    std::string readReply(TrawClient& c);

    ThttpSrv srv;
    std::function<void(ThttpConn&)> answer;
    std::function<void(TsrvEvent, ThttpConn&)> onAnyEvent; // for tests that act on other events
    std::vector<Tevent> events;
    std::string folder;
    std::vector<std::unique_ptr<TrawClient>> clients;
};

// `count` bytes of a recognisable pattern, so a wrong offset shows.
std::string patternBytes(size_t count);

} // namespace kiv
