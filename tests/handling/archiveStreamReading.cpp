// Reading and seeking: chunking, resumption anywhere, the size query, files changed on disk.

#include "archiveStreamFixture.h"

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::archiveTesting {
namespace {

// Item boundaries and their neighbours, the closing block and the end.
std::vector<int64_t> interestingPositions(const TtarStream& tar) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < tar.count(); ++i) {
        int64_t first = tar.item(i).firstByte, data = dataStart(tar, i), end = data + tar.item(i).size;
        for (int64_t p : {first, first + 1, data - 1, data, data + 1, end - 1, end, end + 1})
            out.push_back(p);
    }
    for (int64_t p : {tar.size() - 512, tar.size() - 1, tar.size()})
        out.push_back(p);
    return out;
}

TEST_F(ArchiveTest, ChunkSizesDoNotChangeTheBytes) {
    TtarStream whole;
    addSized(whole, {0, 1, 511, 512, 513, 70000});
    ASSERT_TRUE(whole.addFile(makeFile("long", "x"), std::string(300, 'n')));
    std::string expected = readRest(whole, 1 << 20);
    for (size_t chunk : {1, 7, 511, 512, 513, 4096}) {
        TtarStream tar;
        addSized(tar, {0, 1, 511, 512, 513, 70000});
        ASSERT_TRUE(tar.addFile(folder + "/long", std::string(300, 'n')));
        EXPECT_EQ(readRest(tar, chunk), expected) << chunk;
    }
}

TEST_F(ArchiveTest, ReadingFromASeekEqualsTheTailOfTheWholeArchive) {
    TtarStream tar;
    addSized(tar, {700, 0, 3000, 512, 10});
    ASSERT_TRUE(tar.addFile(makeFile("long", "long"), std::string(600, 'n')));
    std::string whole = readRest(tar);
    for (int64_t p : interestingPositions(tar)) {
        if (p < 0 || p > tar.size()) continue;
        ASSERT_TRUE(tar.seek(p)) << p;
        EXPECT_EQ(tar.position(), p);
        EXPECT_EQ(readRest(tar, 1000), whole.substr(static_cast<size_t>(p))) << "from " << p;
    }
    // Inside the third file's data, on a fresh stream as a resumed download has it.
    TtarStream resumed;
    addSized(resumed, {700, 0, 3000, 512, 10});
    ASSERT_TRUE(resumed.addFile(folder + "/long", std::string(600, 'n')));
    int64_t inThird = dataStart(resumed, 2) + 1234;
    ASSERT_TRUE(resumed.seek(inThird));
    EXPECT_EQ(readRest(resumed), whole.substr(static_cast<size_t>(inThird)));
}

TEST_F(ArchiveTest, SeekOrigins) {
    TtarStream tar;
    addSized(tar, {1000, 2000});
    std::string whole = readRest(tar);
    EXPECT_EQ(tar.seek(-10, TtarStream::soEnd), tar.size() - 10);
    EXPECT_EQ(tar.seek(-600, TtarStream::soCurrent), tar.size() - 610);
    EXPECT_EQ(tar.seek(0, TtarStream::soCurrent), tar.size() - 610);
    EXPECT_EQ(readRest(tar), whole.substr(whole.size() - 610));
    EXPECT_EQ(tar.seek(700, TtarStream::soBeginning), 700);
    EXPECT_EQ(readRest(tar), whole.substr(700));

    // Out of range: nothing moves.
    tar.seek(100, TtarStream::soBeginning);
    EXPECT_THROW(tar.seek(-1, TtarStream::soBeginning), std::out_of_range);
    EXPECT_THROW(tar.seek(1, TtarStream::soEnd), std::out_of_range);
    EXPECT_FALSE(tar.seek(tar.size() + 1));
    EXPECT_EQ(tar.position(), 100);
    EXPECT_EQ(readRest(tar), whole.substr(100));
}

// The size query and the seek back that follows keep the open file and the state as they were:
// a file removed meanwhile is still read through, because nothing was reopened.
TEST_F(ArchiveTest, ASizeQueryAndTheSeekBackCostNothing) {
    TtarStream tar;
    addSized(tar, {3000, 3000});
    std::string whole = readRest(tar);
    ASSERT_TRUE(tar.seek(0));
    int64_t inSecond = dataStart(tar, 1) + 100;
    std::string head(static_cast<size_t>(inSecond), '\0');
    ASSERT_EQ(tar.read(head.data(), head.size()), inSecond);
    ASSERT_EQ(unlink((folder + "/f1").c_str()), 0);

    EXPECT_EQ(tar.seek(0, TtarStream::soCurrent), inSecond);
    EXPECT_EQ(tar.seek(0, TtarStream::soEnd), tar.size());
    EXPECT_EQ(tar.position(), tar.size());
    char c;
    EXPECT_EQ(tar.read(&c, 1), 0); // at the end until the seek back
    EXPECT_EQ(tar.seek(inSecond, TtarStream::soBeginning), inSecond);
    EXPECT_EQ(head + readRest(tar), whole);

    // Stepping back inside the file being read does not reopen it either.
    ASSERT_TRUE(tar.seek(inSecond));
    EXPECT_EQ(readRest(tar), whole.substr(static_cast<size_t>(inSecond)));
}

TEST_F(ArchiveTest, AfterASizeQueryAnotherTargetIsLocatedAfresh) {
    TtarStream tar;
    addSized(tar, {3000, 3000});
    std::string whole = readRest(tar);
    ASSERT_TRUE(tar.seek(600));
    tar.seek(0, TtarStream::soEnd);
    EXPECT_EQ(tar.seek(4000, TtarStream::soBeginning), 4000);
    EXPECT_EQ(readRest(tar), whole.substr(4000));
    // A position query after a size query reports the end and leaves the stream there.
    ASSERT_TRUE(tar.seek(600));
    tar.seek(0, TtarStream::soEnd);
    EXPECT_EQ(tar.seek(0, TtarStream::soCurrent), tar.size());
    EXPECT_EQ(readRest(tar), "");
}

// The archive keeps the size it announced whatever happened to its files since.
TEST_F(ArchiveTest, FilesChangedOnDiskKeepTheirRecordedSize) {
    enum Tchange { chShrink, chGrow, chVanish };
    for (Tchange change : {chShrink, chGrow, chVanish}) {
        SCOPED_TRACE(change);
        TtarStream before, after;
        std::vector<std::string> contents = addSized(before, {1000, 3000, 1000});
        addSized(after, {1000, 3000, 1000});
        std::string expected = readRest(before);
        std::string middle = folder + "/f1";
        int64_t data = dataStart(after, 1);
        switch (change) {
        case chShrink:
            ASSERT_EQ(truncate(middle.c_str(), 1200), 0);
            expected.replace(static_cast<size_t>(data) + 1200, 1800, std::string(1800, '\0'));
            break;
        case chGrow:
            makeFile("f1", contents[1] + "more bytes that must not show");
            break;
        case chVanish:
            ASSERT_EQ(unlink(middle.c_str()), 0);
            expected.replace(static_cast<size_t>(data), 3000, std::string(3000, '\0'));
            break;
        }
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(readRest(after, 1024), expected);
    }
}

// A resumed download must not continue with made-up bytes: seeking into the data of a file that
// cannot be opened fails, while its header and the files around it stay reachable.
TEST_F(ArchiveTest, SeekingIntoAVanishedFileFails) {
    TtarStream tar;
    addSized(tar, {1000, 3000, 1000});
    std::string whole = readRest(tar);
    std::string middle = folder + "/f1";
    ASSERT_EQ(unlink(middle.c_str()), 0);
    int64_t inMiddle = dataStart(tar, 1) + 10;

    EXPECT_FALSE(tar.seek(inMiddle));
    try {
        tar.seek(inMiddle, TtarStream::soBeginning);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "TtarStream.seek: cannot open " + middle);
    }
    int64_t third = tar.item(2).firstByte;
    ASSERT_TRUE(tar.seek(third));
    EXPECT_EQ(readRest(tar), whole.substr(static_cast<size_t>(third)));
    ASSERT_TRUE(tar.seek(tar.item(1).firstByte));
    std::string rest = readRest(tar);
    EXPECT_EQ(rest.substr(0, 512), whole.substr(static_cast<size_t>(tar.item(1).firstByte), 512));
    EXPECT_EQ(rest.substr(512, 3000), std::string(3000, '\0'));

    // Back on disk, the same seek works again.
    makeFile("f1", patternBytes(3000, 1));
    ASSERT_TRUE(tar.seek(inMiddle));
    EXPECT_EQ(readRest(tar), whole.substr(static_cast<size_t>(inMiddle)));
}

TEST_F(ArchiveTest, OnlyRegularFilesThatOpenAreAdded) {
    TtarStream tar;
    std::string fifo = folder + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    makeFile("sub/file", "x");
    for (std::string path :
         {folder + "/missing", folder + "/sub", fifo, folder + "/sub/file" + std::string(1, '\0')})
        EXPECT_FALSE(tar.addFile(path)) << path;
    EXPECT_EQ(tar.count(), 0u);
    EXPECT_EQ(tar.size(), 1024);
}

TEST_F(ArchiveTest, ItemsKeepTheirNameAndNode) {
    TtarStream tar;
    auto* node = reinterpret_cast<Tfile*>(&tar); // opaque here: only carried along
    ASSERT_TRUE(tar.addFile(makeFile("sub/report.pdf", "pdf"), "", node));
    ASSERT_TRUE(tar.addFile(folder + "/sub/report.pdf", "other\\name.pdf"));
    EXPECT_EQ(tar.item(0).src, folder + "/sub/report.pdf");
    EXPECT_EQ(tar.item(0).dst, "report.pdf");
    EXPECT_EQ(tar.item(0).data, node);
    EXPECT_EQ(tar.item(1).dst, "other\\name.pdf");
    EXPECT_EQ(tar.item(1).data, nullptr);
}

TEST_F(ArchiveTest, ResetEmptiesAndWritingIsRefused) {
    TtarStream tar;
    addSized(tar, {100, 200});
    std::string part(700, '\0');
    tar.read(part.data(), part.size());
    tar.reset();
    EXPECT_EQ(tar.count(), 0u);
    EXPECT_EQ(tar.position(), 0);
    EXPECT_EQ(readRest(tar), std::string(1024, '\0'));
    tar.reset();
    TtarStream fresh;
    addSized(fresh, {10});
    addSized(tar, {10});
    EXPECT_EQ(readRest(tar), readRest(fresh));
    try {
        tar.write("x", 1);
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "write unsupproted");
    }
}

} // namespace
} // namespace kiv::archiveTesting
