/*
 * Prepares the global tree and accounts for tests that build nodes in memory, partly backed by
 * real files on disk. The base class supplies the folder; put and folder fill it, while add and
 * addVirtual hang nodes into a tree and return them for further nesting. user and group make plain
 * account values, which a test has to put into accountList() itself.
 */
#pragma once

// A fresh tree, account list and temporary disk folder for each test; the settings, the
// options places and the owner are put back afterwards.

#include "options/optionsPlaces.h"
#include "options/settings.h"
#include "support/fakeOwner.h"
#include "util/filesFixture.h"
#include "vfs/accounts.h"
#include "vfs/tree.h"
#include "vfs/urls.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace kiv {

class TvfsTest : public TtempFolderTest {
protected:
    void SetUp() override {
        // Comes first because the user folder below is placed inside dir.
        TtempFolderTest::SetUp();
        savedSettings = settings();
        savedPlaces = optionsPlaces();
        optionsPlaces().userFolder = dir + "/config/";
        std::filesystem::create_directories(optionsPlaces().userFolder);
        vfs().reset();
        accountList().clear();
        usersInVFS().reset();
    }
    void TearDown() override {
        vfs().reset();
        accountList().clear();
        settings() = savedSettings;
        optionsPlaces() = savedPlaces;
        // Comes last, once the tree and settings no longer rely on the folder.
        TtempFolderTest::TearDown();
    }

    // Creates the file (and its folders) below the temporary folder; returns its path.
    std::string put(const std::string& name, const std::string& data = "x") const {
        TtempFolderTest::put(path(name), data);
        return path(name);
    }
    std::string folder(const std::string& name) const {
        std::filesystem::create_directories(path(name));
        return path(name);
    }

    // The parent takes over the new node's file; the returned pointer is borrowed and lasts no
    // longer than the tree.
    static TtreeNode* add(TtreeNode* parent, std::unique_ptr<Tfile> f) {
        return parent->addChild(std::move(f));
    }
    static TtreeNode* addVirtual(TtreeNode* parent, const std::string& name) {
        return add(parent, createVirtualFolder(name));
    }
    static Tfile& root() { return vfs().root(); }

    static Taccount user(const std::string& name, const std::string& pwd, TstringList link = {}) {
        Taccount a;
        a.user = name;
        a.pwd = pwd;
        a.link = std::move(link);
        return a;
    }
    // A group is an account with an empty password and the group mark set.
    static Taccount group(const std::string& name, TstringList link = {}) {
        Taccount a = user(name, "", std::move(link));
        a.group = true;
        return a;
    }

    // Declared before the reference that points into it.
    TfakeOwnerScope ownerScope;
    TfakeOwner& fakeOwner = ownerScope.fake;

private:
    Tsettings savedSettings;
    ToptionsPlaces savedPlaces;
};

} // namespace kiv
