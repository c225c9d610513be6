#pragma once

#include "handling/archiveStream.h"

#include <cstdint>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kiv::archiveTesting {

// A temporary folder for the files an archive is made of, removed afterwards.
class ArchiveTest : public testing::Test {
protected:
    ArchiveTest();
    ~ArchiveTest() override;

    // Written files all carry this modification time, so archives of them made at different
    // moments are equal.
    static constexpr time_t fixedMtime = 1600000000;

    // Writes `bytes` to `name` inside the folder (parents created); returns the path.
    std::string makeFile(const std::string& name, const std::string& bytes);
    // Adds files named `name` + index of the given sizes, each with its own byte pattern, and
    // returns their contents in order.
    std::vector<std::string> addSized(TtarStream& tar, const std::vector<size_t>& sizes,
                                      const std::string& name = "f");

    std::string folder;
};

// Sets the file's modification (and access) time.
void setMtime(const std::string& path, time_t seconds);
// Everything from the position to the end, read `chunk` bytes at a time.
std::string readRest(TbodyStream& s, size_t chunk = 65536);
// `count` bytes of a pattern that differs with `seed`, so a misplaced byte shows.
std::string patternBytes(size_t count, unsigned seed = 0);
// Where the data of item `i` begins.
int64_t dataStart(const TtarStream& tar, size_t i);

} // namespace kiv::archiveTesting
