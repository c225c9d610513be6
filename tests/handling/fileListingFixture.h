#pragma once

// For the listing and folder page tests: a temporary disk folder, a fresh tree, settings put
// back afterwards, and a connection record carrying a query but no socket (an anonymous request
// that never closes). Tests that need a user name or a closing connection go through
// duringRequest, which serves one real request on 127.0.0.1.

#include "handling/connData.h"
#include "handling/fileListing.h"
#include "httpserver/httpConn.h"
#include "httpserver/httpSrv.h"
#include "options/settings.h"
#include "support/rawClient.h"
#include "support/waitFor.h"
#include "util/encodings.h"
#include "vfs/tree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kiv {

class ListingTest : public testing::Test {
protected:
    void SetUp() override {
        saved = settings();
        dir = (std::filesystem::temp_directory_path() / "kiv-listing-XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        vfs().reset();
    }
    void TearDown() override {
        vfs().reset();
        settings() = saved;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // A disk file of `size` bytes below the temporary folder (folders made as needed).
    std::string put(const std::string& rel, std::size_t size = 1, const std::string& data = {}) const {
        const std::string p = dir + "/" + rel;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << (data.empty() ? std::string(size, 'x') : data);
        return p;
    }
    std::string mkdir(const std::string& rel) const {
        const std::string p = dir + "/" + rel;
        std::filesystem::create_directories(p);
        return p;
    }
    // A tree node for a disk path below the temporary folder ("" for the folder itself).
    TtreeNode* share(const std::string& rel, TtreeNode* under = nullptr) const {
        return (under ? under : rootNode())->addChild(createFile(rel.empty() ? dir : dir + "/" + rel));
    }

    // The record's query variables, as the request handling fills them.
    static void setQuery(TconnData& data, const std::string& query) {
        data.urlVars.clear();
        std::vector<std::string> lines;
        parseUrlEncoded(query, lines);
        for (const std::string& line : lines) {
            const std::size_t eq = line.find('=');
            data.urlVars.add(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
        }
    }

    static std::vector<std::string> names(const TfileListing& listing) {
        std::vector<std::string> out;
        for (const Tfile* f : listing.entries)
            out.push_back(f->name);
        return out;
    }
    // The names `folder` lists for a request with `query`, in collection order.
    std::vector<std::string> list(Tfile& folder, const std::string& query = {}, bool recursive = false) {
        setQuery(cd, query);
        TfileListing listing;
        listing.fromFolder(&folder, &cd, recursive);
        return names(listing);
    }
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    // Runs `body` with the record of a real connection while the server handles `request`.
    static void duringRequest(const std::string& request, const std::function<void(TconnData&)>& body) {
        ThttpSrv srv;
        bool done = false;
        srv.onEvent = [&](TsrvEvent e, ThttpConn* c) {
            if (e != evRequestReady) return;
            TconnData data;
            data.conn = c;
            const std::size_t q = c->request.url.find('?');
            if (q != std::string::npos) setQuery(data, c->request.url.substr(q + 1));
            c->data = static_cast<TconnRecord*>(&data);
            body(data);
            c->data = nullptr;
            c->reply.mode = rmHeadAndBody;
            done = true;
        };
        srv.setPort("0");
        ASSERT_TRUE(srv.start("127.0.0.1"));
        TrawClient client;
        ASSERT_TRUE(client.connect(uint16_t(std::stoi(srv.port()))));
        client.send(request);
        EXPECT_TRUE(waitFor(mainLoop(), [&] { return done; }));
        client.close();
        waitFor(
            mainLoop(), [&] { return srv.conns.empty(); }, std::chrono::seconds(2));
    }

    Tsettings saved;
    std::string dir;
    TconnData cd;
};

} // namespace kiv
