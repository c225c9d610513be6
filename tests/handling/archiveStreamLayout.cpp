// The bytes of the archive: sizes, header fields, long names, numbers too large for octal.

#include "archiveStreamFixture.h"

#include <unistd.h>

namespace kiv::archiveTesting {
namespace {

// `block` is a byte offset into the archive, not a block index; `offset` counts from there, as in
// the header layout.
std::string field(const std::string& archive, int64_t block, size_t offset, size_t length) {
    return archive.substr(static_cast<size_t>(block) + offset, length);
}

// The sum of the block with the checksum field read as spaces, against the field's octal text.
void expectChecksum(const std::string& archive, int64_t block) {
    std::string h = archive.substr(static_cast<size_t>(block), 512);
    unsigned sum = 0;
    for (size_t i = 0; i < 512; ++i)
        sum += static_cast<unsigned char>(i >= 148 && i < 156 ? ' ' : h[i]);
    char text[8];
    // The largest possible sum, 512 * 255 = 130560, is 377000 in octal, so six digits suffice and
    // the text fits the buffer.
    std::snprintf(text, sizeof text, "%6o", sum);
    // The stored form is six space-padded digits, a NUL, then a space. The explicit length 2 keeps
    // the leading NUL from ending the literal.
    EXPECT_EQ(h.substr(148, 8), std::string(text) + std::string("\0 ", 2)) << "block at " << block;
}

std::string nuls(size_t n) {
    return std::string(n, '\0');
}

TEST(TarHeaderSize, GrowsWithTheLongName) {
    // A name of 100 bytes or more adds a header block plus the name with its closing NUL, rounded
    // up to blocks. At 511 the NUL still fits one block, giving 3 in total; at 512 it spills into
    // a second, giving 4; 1024 needs three name blocks, giving 5.
    const std::pair<size_t, int64_t> cases[] = {
        {0, 512}, {99, 512}, {100, 512 * 3}, {511, 512 * 3}, {512, 512 * 4}, {600, 512 * 4}, {1024, 512 * 5}};
    for (auto [length, size] : cases)
        EXPECT_EQ(TtarStream::headerSize(std::string(length, 'n')), size) << length;
}

TEST_F(ArchiveTest, EveryDataPartIsPaddedToWholeBlocks) {
    TtarStream tar;
    std::vector<std::string> contents = addSized(tar, {0, 1, 511, 512, 513});
    EXPECT_EQ(tar.count(), 5u);
    // Five headers, then the data blocks of each file in order, then the 1024 closing bytes: 512 *
    // 10 + 1024 = 6144.
    EXPECT_EQ(tar.size(), 512 * (5 + 0 + 1 + 1 + 1 + 2) + 1024);
    // An item starts where the padded data of the one before ends: the empty file takes just its
    // header, so the second starts at 512, and that one's header and single data block put the
    // third at 512 * 3.
    const int64_t firstBytes[] = {0, 512, 512 * 3, 512 * 5, 512 * 7};
    std::string all = readRest(tar);
    ASSERT_EQ(static_cast<int64_t>(all.size()), tar.size());
    for (size_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(tar.item(i).firstByte, firstBytes[i]);
        EXPECT_EQ(tar.item(i).size, static_cast<int64_t>(contents[i].size()));
        int64_t start = dataStart(tar, i);
        EXPECT_EQ(all.substr(static_cast<size_t>(start), contents[i].size()), contents[i]);
        // The last item has no successor, so its padding runs up to the closing blocks.
        int64_t end = i + 1 < contents.size() ? firstBytes[i + 1] : tar.size() - 1024;
        size_t padding = static_cast<size_t>(end - start) - contents[i].size();
        EXPECT_EQ(all.substr(static_cast<size_t>(start) + contents[i].size(), padding), nuls(padding));
    }
    EXPECT_EQ(all.substr(all.size() - 1024), nuls(1024));
    EXPECT_EQ(tar.position(), tar.size());
    char c;
    EXPECT_EQ(tar.read(&c, 1), 0);
}

TEST_F(ArchiveTest, AnEmptyArchiveIsTheTwoClosingBlocks) {
    TtarStream tar;
    EXPECT_EQ(tar.size(), 1024);
    EXPECT_EQ(readRest(tar), nuls(1024));
}

TEST_F(ArchiveTest, RegularHeaderFields) {
    TtarStream tar;
    std::string path = makeFile("name.txt", patternBytes(513));
    // Has to come before addFile, as the header and the item are expected to carry this time
    // instead of the fixture's fixed one.
    setMtime(path, 1234567890);
    ASSERT_TRUE(tar.addFile(path, "dir\\sub\\name.txt"));
    std::string all = readRest(tar);
    EXPECT_EQ(field(all, 0, 0, 100), "dir/sub/name.txt" + nuls(100 - 16));
    EXPECT_EQ(field(all, 0, 100, 8), std::string("100666 \0", 8));
    EXPECT_EQ(field(all, 0, 108, 8), std::string("     0 \0", 8));
    EXPECT_EQ(field(all, 0, 116, 8), std::string("     0 \0", 8));
    // 513 is 1001 in octal, right-aligned in eleven characters and followed by a space.
    EXPECT_EQ(field(all, 0, 124, 12), "       1001 ");
    EXPECT_EQ(field(all, 0, 136, 12), "11145401322 ");
    expectChecksum(all, 0);
    EXPECT_EQ(field(all, 0, 156, 1), "0");
    EXPECT_EQ(field(all, 0, 157, 100), nuls(100));
    EXPECT_EQ(field(all, 0, 257, 8), std::string("ustar  \0", 8));
    EXPECT_EQ(field(all, 0, 265, 32), "user" + nuls(28));
    EXPECT_EQ(field(all, 0, 297, 32), "group" + nuls(27));
    EXPECT_EQ(field(all, 0, 329, 183), nuls(183));
    EXPECT_EQ(tar.item(0).mtime, 1234567890);
}

TEST_F(ArchiveTest, NamesOf100BytesOrMoreGoFirstInALongNameEntry) {
    struct Tcase {
        size_t length;
        int64_t nameBlocks; // 0: no long-name entry
    };
    for (Tcase c : {Tcase{99, 0}, Tcase{100, 1}, Tcase{511, 1}, Tcase{512, 2}, Tcase{600, 2}}) {
        SCOPED_TRACE(c.length);
        // The suffix is four characters once the escape is resolved, so the name is exactly
        // c.length bytes. The backslash must turn into a slash in the archive without changing
        // that length.
        std::string name = std::string(c.length - 4, 'x') + "\\end";
        std::string stored = std::string(c.length - 4, 'x') + "/end";
        TtarStream tar;
        // The file on disk keeps a short name; the long one exists just inside the archive.
        ASSERT_TRUE(tar.addFile(makeFile("f", "data"), name));
        std::string all = readRest(tar);
        // The regular header follows the long-name header and its name blocks: for 600 bytes that
        // is 512 * 3 = 1536, and 0 when there is no such entry.
        int64_t regular = c.nameBlocks ? 512 * (c.nameBlocks + 1) : 0;
        EXPECT_EQ(TtarStream::headerSize(name), regular + 512);
        // The regular header still carries the first 99 bytes of the name and a NUL, whether or
        // not a long-name entry precedes it.
        EXPECT_EQ(field(all, regular, 0, 100), stored.substr(0, 99) + nuls(1));
        EXPECT_EQ(field(all, regular, 124, 12), "          4 ");
        expectChecksum(all, regular);
        EXPECT_EQ(field(all, regular + 512, 0, 4), "data");
        if (!c.nameBlocks) continue;
        EXPECT_EQ(field(all, 0, 0, 124), "././@LongLink" + nuls(124 - 13));
        char size[13];
        // The entry's size counts the closing NUL: a 100-byte name gives 101, printed as 145 in
        // octal.
        std::snprintf(size, sizeof size, "%11o ", static_cast<unsigned>(c.length + 1));
        EXPECT_EQ(field(all, 0, 124, 12), size);
        EXPECT_EQ(field(all, 0, 136, 12), "          0 ");
        expectChecksum(all, 0);
        EXPECT_EQ(field(all, 0, 156, 1), "L");
        EXPECT_EQ(field(all, 0, 157, 355), nuls(355));
        size_t nameBytes = static_cast<size_t>(c.nameBlocks * 512);
        // With 511 bytes a single NUL is left in the block; with 512 the whole second block is
        // NULs.
        EXPECT_EQ(field(all, 512, 0, nameBytes), stored + nuls(nameBytes - c.length));
    }
}

// Octal fields end at 8 GiB and at 1970; past that the base-256 form keeps the values whole.
TEST_F(ArchiveTest, NumbersBeyondTheOctalFieldsUseBase256) {
    std::string path = makeFile("big", "");
    const int64_t size = (int64_t(1) << 33) + 5; // sparse: takes no room on disk
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    setMtime(path, -86401);
    TtarStream tar;
    ASSERT_TRUE(tar.addFile(path));
    // The size is 5 past a multiple of 512, so the data needs 507 bytes of padding.
    EXPECT_EQ(tar.size(), 512 + size + 507 + 1024);
    std::string header(512, '\0');
    // Reading stops after the header, since draining this stream would produce more than 8 GiB.
    ASSERT_EQ(tar.read(header.data(), 512), 512);
    EXPECT_EQ(field(header, 0, 0, 4), std::string("big\0", 4));
    // The first byte 0x80 marks a base-256 number, and the rest is big-endian: 0x02 followed by
    // four bytes holding 5 is 2 * 2^32 + 5.
    EXPECT_EQ(field(header, 0, 124, 12), std::string("\x80\0\0\0\0\0\0\x02\0\0\0\x05", 12));
    // -86401 is ...FFFE AE7F in two's complement.
    EXPECT_EQ(field(header, 0, 136, 12), std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xae\x7f", 12));
    expectChecksum(header, 0);
}

// The largest value octal still holds stays octal.
TEST_F(ArchiveTest, TheLargestOctalSizeStaysOctal) {
    std::string path = makeFile("edge", "");
    // Eleven octal digits hold 33 bits, so 2^33 - 1 is eleven sevens and fills the field up to its
    // closing space.
    ASSERT_EQ(truncate(path.c_str(), (int64_t(1) << 33) - 1), 0);
    TtarStream tar;
    ASSERT_TRUE(tar.addFile(path));
    std::string header(512, '\0');
    ASSERT_EQ(tar.read(header.data(), 512), 512);
    EXPECT_EQ(field(header, 0, 124, 12), "77777777777 ");
}

} // namespace
} // namespace kiv::archiveTesting
