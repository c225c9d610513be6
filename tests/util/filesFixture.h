/*
 * Gives file tests a private folder under the system's temporary directory, plus a guard that
 * changes an environment variable and puts it back.
 */
#pragma once

// A fresh folder for each test, removed with everything in it afterwards, and small helpers to
// put files there and read them back.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace kiv {

class TtempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivtest.XXXXXX").string();
        // mkdtemp replaces the X characters in place, so `pattern` holds the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // With an error code passed, a failed removal does not throw and is ignored.
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    static void put(const std::string& file, const std::string& data) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // The temporary stream closes at the end of this statement, so the data can be read back
        // at once.
        std::ofstream(file, std::ios::binary) << data;
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        // A file that cannot be opened reads as empty.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool exists(const std::string& p) {
        struct stat st;
        // lstat does not follow links, so a dangling symbolic link counts as existing.
        return ::lstat(p.c_str(), &st) == 0;
    }
    static mode_t modeOf(const std::string& p) {
        // Zeroed so that a missing file gives mode 0.
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    std::string dir;
};

// Sets an environment variable for the life of the guard.
class TenvScope {
public:
    TenvScope(const char* name, const std::string& value) : name(name) {
        // Copied before setenv, which may invalidate the pointer; the flag tells an empty old
        // value from an unset one.
        if (const char* old = std::getenv(name)) saved = old, hadValue = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~TenvScope() {
        if (hadValue)
            ::setenv(name, saved.c_str(), 1);
        else
            ::unsetenv(name);
    }
    TenvScope(const TenvScope&) = delete;
    TenvScope& operator=(const TenvScope&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard.
    const char* name;
    std::string saved;
    bool hadValue = false;
};

} // namespace kiv
