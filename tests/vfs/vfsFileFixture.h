/*
 * Gives a test its own folder on disk and emptied program-wide state, with helpers that write,
 * read and look up files there. SetUp copies the settings and places before it points
 * optionsFolder at the new folder, and TearDown clears the tree before it copies them back. The
 * functions under test work on these globals, so a test sees their effect through vfs(),
 * settings() and the files.
 */
#pragma once

// For the .vfs file, comment and fingerprint tests: a temporary folder, a scripted owner, and
// the program's tree, settings and file session put back afterwards.

#include "options/optionsPlaces.h"
#include "options/settings.h"
#include "support/fakeOwner.h"
#include "vfs/accounts.h"
#include "vfs/tree.h"
#include "vfs/vfsSession.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace kiv {

class TvfsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivvfsfile.XXXXXX").string();
        // mkdtemp replaces the X letters inside pattern itself, so dir is taken from it after the
        // call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        savedSettings = settings();
        savedPlaces = optionsPlaces();
        optionsPlaces().optionsFolder = dir + "/";
        vfs().reset();
        usersInVFS().reset();
        vfsSession() = TvfsSession{};
    }
    void TearDown() override {
        vfs().reset();
        usersInVFS().reset();
        vfsSession() = TvfsSession{};
        settings() = savedSettings;
        optionsPlaces() = savedPlaces;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string put(const std::string& name, const std::string& data) const {
        const std::string p = path(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << data;
        return p;
    }
    static std::string read(const std::string& file) {
        // A file that cannot be opened reads as an empty string, not as an error.
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool exists(const std::string& p) { return std::filesystem::exists(p); }
    static std::string fixture(const std::string& name) {
        return read(std::string(KIV_FIXTURES) + "/vfs/" + name);
    }

    // fake refers into owner, so owner has to be declared first.
    TfakeOwnerScope owner;
    TfakeOwner& fake = owner.fake;
    std::string dir;
    Tsettings savedSettings;
    ToptionsPlaces savedPlaces;
};

} // namespace kiv
