#pragma once

#include "handling/archiveStream.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kiv {

// A temporary folder for the files an archive is made of, removed afterwards.
class ArchiveTest : public testing::Test {
protected:
    ArchiveTest();
    ~ArchiveTest() override;

    // Writes `bytes` to `name` inside the folder (parents created); returns the path.
    std::string makeFile(const std::string& name, const std::string& bytes);
    // Adds files named `name` + index of the given sizes, each with its own byte pattern, and
    // returns their contents in order.
    std::vector<std::string> addSized(TtarStream& tar, const std::vector<size_t>& sizes,
                                      const std::string& name = "f");

    std::string folder;
};

// Everything from the position to the end, read `chunk` bytes at a time.
std::string readRest(TbodyStream& s, size_t chunk = 65536);
// `count` bytes of a pattern that differs with `seed`, so a misplaced byte shows.
std::string patternBytes(size_t count, unsigned seed = 0);
// Where the data of item `i` begins.
int64_t dataStart(const TtarStream& tar, size_t i);

} // namespace kiv
