/*
 * Tests the file and memory body streams directly, without a server: reading from a seek position,
 * stopping at the end and refusing paths that are not regular files.
 */
#include "httpserver/bodyStream.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kiv {
namespace {

TEST(BodyStreams, FileReadsFromItsPositionAndRefusesWhatIsNotAFile) {
    std::string path = testing::TempDir() + "kiv-body-stream.bin";
    std::ofstream(path, std::ios::binary) << "0123456789";
    auto f = TfileStream::open(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size(), 10);
    EXPECT_GE(f->fileDescriptor(), 0);
    ASSERT_TRUE(f->seek(7));
    char got[8] = {};
    EXPECT_EQ(f->read(got, sizeof got), 3);
    EXPECT_EQ(std::string(got, 3), "789");
    EXPECT_EQ(f->read(got, sizeof got), 0);
    EXPECT_FALSE(f->seek(11));
    EXPECT_FALSE(f->seek(-1));
    // On POSIX the name goes at once even though f still holds the file, so the later open of the
    // same path must fail.
    std::remove(path.c_str());
    EXPECT_FALSE(TfileStream::open(testing::TempDir()));
    EXPECT_FALSE(TfileStream::open(path));
    // A FIFO with no writer would block open() for good without O_NONBLOCK.
    std::string fifo = testing::TempDir() + "kiv-body-stream.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(TfileStream::open(fifo));
    std::remove(fifo.c_str());
}

TEST(BodyStreams, BorrowedTextNeverReadsPastItsCurrentEnd) {
    std::string text = "abcdef";
    auto m = TmemoryStream::over(text);
    ASSERT_TRUE(m->seek(4));
    EXPECT_EQ(m->peek(10), "ef");
    text = "ab"; // the owner shortened it meanwhile
    char got[4];
    // The position is still 4 but the text now ends at 2, so the read must give 0 and not a length
    // computed as 2 - 4.
    EXPECT_EQ(m->read(got, sizeof got), 0);
    EXPECT_EQ(m->size(), 2);
    TmemoryStream own("xyz");
    EXPECT_EQ(own.peek(2), "xy");
    EXPECT_EQ(own.fileDescriptor(), -1);
}

} // namespace
} // namespace kiv
