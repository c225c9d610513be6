#pragma once

// Every options test starts from fresh settings, no hooks, and its own folders for the three
// stores, so stored files of one test never reach another.

#include "options/optionsHooks.h"
#include "options/optionsPlaces.h"
#include "options/optionsSession.h"
#include "options/optionsStore.h"
#include "options/settings.h"
#include "support/fakeOwner.h"
#include "util/files.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace kiv {

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kiv-options-XXXXXX";
        root = ::mkdtemp(pattern);
        settings() = Tsettings{};
        optionsHooks() = ToptionsHooks{};
        optionsStorage() = stCurrentUser;
        setOptionsQuitting(false);
        auto& p = optionsPlaces();
        p.programFolder = folder("program/");
        p.optionsFolder = p.programFolder;
        p.writableFolder = p.programFolder;
        p.userFolder = root + "/config/kiv/";
        p.systemFolder = root + "/etc/kiv/";
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::string folder(const std::string& name) {
        std::filesystem::create_directories(root + "/" + name);
        return root + "/" + name;
    }
    static std::string read(const std::string& path) { return loadFile(path); }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }

    std::string root;
    TfakeOwnerScope owner;
};

} // namespace kiv
