#pragma once

// For the event-script tests: a temporary folder that is also the program and options folder,
// macros on, the scripts installed afresh, and the hooks, settings and places put back after.

#include "handling/eventHooks.h"
#include "options/optionsPlaces.h"
#include "options/settings.h"
#include "scripting/events.h"
#include "util/files.h"
#include "vfs/tree.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace kiv {

class TeventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivevents.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        savedSettings = settings();
        savedPlaces = optionsPlaces();
        optionsPlaces().optionsFolder = dir + "/";
        setProgramFolder(dir);
        settings().enableMacros = true;
        vfs().reset();
        installEventScripts();
    }
    void TearDown() override {
        eventHooks().run = nullptr;
        installEventScripts();
        eventHooks().run = nullptr;
        vfs().reset();
        settings() = savedSettings;
        optionsPlaces() = savedPlaces;
        setProgramFolder({});
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Writes the file dated `ageSeconds` in the past, so that a rewrite made within the same
    // clock tick still reads as newer.
    std::string put(const std::string& name, const std::string& data, int ageSeconds = 0) const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary) << data;
        std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() -
                                                std::chrono::seconds(ageSeconds));
        return p;
    }
    // Writes the events file and loads it as the once-a-second check would.
    void events(const std::string& text, int ageSeconds = 60) {
        put("kiv.events", text, ageSeconds);
        checkEvents();
    }

    std::string dir;
    Tsettings savedSettings;
    ToptionsPlaces savedPlaces;
};

} // namespace kiv
