#pragma once

// For the program-template tests: a temporary folder that is also the program and options
// folder, a fresh tree, the templates started afresh, and the settings and places put back
// afterwards.

#include "options/optionsPlaces.h"
#include "options/settings.h"
#include "scripting/templates.h"
#include "util/files.h"
#include "vfs/tree.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace kiv {

class TtemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivtemplates.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        savedSettings = settings();
        savedPlaces = optionsPlaces();
        optionsPlaces().optionsFolder = dir + "/";
        setProgramFolder(dir);
        settings().enableMacros = true;
        settings().tplFile.clear();
        vfs().reset();
        initTemplates();
    }
    void TearDown() override {
        vfs().reset();
        settings() = savedSettings;
        optionsPlaces() = savedPlaces;
        setProgramFolder({});
        initTemplates();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Writes the file and dates it `ageSeconds` in the past (negative: in the future), so a
    // rewrite within the same clock tick still reads as newer.
    std::string put(const std::string& name, const std::string& data, int ageSeconds = 60) const {
        const std::string p = path(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << data;
        std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() -
                                                std::chrono::seconds(ageSeconds));
        return p;
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string dir;
    Tsettings savedSettings;
    ToptionsPlaces savedPlaces;
};

} // namespace kiv
