/*
 * Checks how MD5 fingerprints are computed, found, saved and added to URLs. The tests write small
 * files into the fixture's folder, among them .md5 files with made-up digests, so that a digest
 * read from disk can be told from a computed one. The fake owner supplies the progress, the
 * cancelling and the clipboard that the tests inspect.
 */
#include "vfs/fingerprints.h"

#include "vfsFileFixture.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

const char* const emptyMd5 = "D41D8CD98F00B204E9800998ECF8427E";

// The period 251 does not divide a power of two, so successive chunks differ: 32768 % 251 is 138,
// and the second 32768 bytes start with 138 instead of 0. A repeated or misplaced chunk would
// change the digest.
std::string patterned(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char(i % 251);
    return s;
}

class Fingerprints : public TvfsFileTest {
protected:
    void age(const std::string& file, int hours) {
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(hours));
    }
};

TEST_F(Fingerprints, Md5OfKnownFiles) {
    EXPECT_EQ(md5OfFile(put("empty", "")), emptyMd5);
    EXPECT_EQ(md5OfFile(put("abc", "abc")), "900150983CD24FB0D6963F7D28E17F72");
    // Several blocks, the last one partial.
    EXPECT_EQ(md5OfFile(put("big", patterned(100000))), "28CB595C158E9B74E34AE9E8DA710FFF");
    EXPECT_EQ(md5OfFile(path("missing")), "");
}

TEST_F(Fingerprints, Md5FollowsTheProgressAndCancels) {
    const std::string big = put("big", patterned(10 * 32768));
    fake.progressShow("Hashing big", true);
    EXPECT_EQ(md5OfFile(big), "7EA55D67D6758A85CBA952D66B6EB757");
    EXPECT_EQ(fake.progressPercent(), 100);
    fake.progressHide();
    fake.progressShow("Hashing big", true);
    fake.cancelAtPercent = 50;
    // A cancelled run gives an empty string, like a missing file, not the digest of the part
    // already read.
    EXPECT_EQ(md5OfFile(big), "");
    EXPECT_EQ(fake.progressPercent(), 50);
}

TEST_F(Fingerprints, OwnFileCountsWhileNotOlder) {
    const std::string zip = put("a.zip", "zip");
    put("a.zip.md5", "0123456789abcdef0123456789abcdef  a.zip\r\n");
    EXPECT_EQ(fingerprintOf(zip), "0123456789abcdef0123456789abcdef");
    // Two hours older than the zip, the stored digest no longer counts for it.
    age(path("a.zip.md5"), 2);
    EXPECT_EQ(fingerprintOf(zip), "");
    // Another .md5 file in the folder can name the file too; the name matches ignoring case, and
    // the digest keeps its own case.
    put("list.md5", "FEDCBA9876543210FEDCBA9876543210 *A.ZIP\r\n");
    EXPECT_EQ(fingerprintOf(zip), "FEDCBA9876543210FEDCBA9876543210");
}

TEST_F(Fingerprints, ChecksumListsOfAFolder) {
    // CRLF and LF endings both work and names may hold spaces. The line without a digest yields no
    // hash, and neither does the one after it.
    put("x.md5", std::string(emptyMd5) + " *empty.txt\r\n" +
                     "11111111111111111111111111111111 *sub name.bin\n" +
                     " *ignored\r\nnext *after-the-end\r\n");
    put("solo.bin.md5", "22222222222222222222222222222222  solo.bin\r\n");
    put("dir.md5/inner", "a folder named like a list is no list");
    Thasher hasher;
    hasher.loadFrom(dir);
    EXPECT_EQ(hasher.getHashFor(path("EMPTY.TXT")), emptyMd5);
    EXPECT_EQ(hasher.getHashFor(path("sub name.bin")), "11111111111111111111111111111111");
    EXPECT_EQ(hasher.getHashFor(path("solo.bin")), "22222222222222222222222222222222");
    EXPECT_EQ(hasher.getHashFor(path("after-the-end")), "");
    EXPECT_EQ(hasher.getHashFor(path("ignored")), "");
}

TEST_F(Fingerprints, AutomaticOnAdditionForSmallFiles) {
    settings().enableFingerprints = true;
    settings().autoFingerprint = 1;
    // With the limit at 1, 2047 bytes are hashed and 2048 are not: in whole numbers 2047 / 1024 is
    // 1 and 2048 / 1024 is 2.
    auto small = createFile(put("small", std::string(2047, 's')));
    autoFingerprint(*small);
    EXPECT_EQ(small->size, 2047);
    EXPECT_EQ(read(path("small.md5")), md5OfBytes(std::string(2047, 's')));

    auto large = createFile(put("large", std::string(2048, 'l')));
    autoFingerprint(*large);
    EXPECT_FALSE(exists(path("large.md5")));

    put("known.md5", "33333333333333333333333333333333");
    auto known = createFile(put("known", "k"));
    // Makes the file older than its .md5, which therefore still counts and must not be overwritten
    // with the real digest.
    age(path("known"), 1);
    autoFingerprint(*known);
    EXPECT_EQ(read(path("known.md5")), "33333333333333333333333333333333");

    settings().enableFingerprints = false;
    auto off = createFile(put("off", "o"));
    autoFingerprint(*off);
    EXPECT_FALSE(exists(path("off.md5")));
}

TEST_F(Fingerprints, CopyUrlsWithFingerprint) {
    settings().saveFingerprints = true;
    Tfile& known = vfs().rootNode()->addChild(createFile(put("known.txt", "k")))->file();
    // This is not the digest of "k", so finding it in the URL proves it was read; abc.txt has none
    // yet and gets one computed and saved.
    put("known.txt.md5", "44444444444444444444444444444444");
    Tfile& fresh = vfs().rootNode()->addChild(createFile(put("abc.txt", "abc")))->file();
    Tfile& folder = vfs().rootNode()->addChild(createVirtualFolder("v"))->file();

    const auto lines = copyUrlsWithFingerprint({&known, &fresh, &folder});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], known.fullURL() + "#!md5!44444444444444444444444444444444");
    EXPECT_EQ(lines[1], fresh.fullURL() + "#!md5!900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(lines[2], folder.fullURL());
    EXPECT_EQ(fake.clipboard, lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2]);
    EXPECT_EQ(read(path("abc.txt.md5")), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(fake.textsOf(TfakeOwner::fkProgressShow).front(), "Hashing known.txt");

    fake.clipboard.clear();
    // Cancelling drops the whole copy: no lines come back and the clipboard stays empty.
    fake.cancelAtPercent = 0;
    Tfile& big = vfs().rootNode()->addChild(createFile(put("big", patterned(4 * 32768))))->file();
    EXPECT_TRUE(copyUrlsWithFingerprint({&big}).empty());
    EXPECT_EQ(fake.clipboard, "");
}

} // namespace
} // namespace kiv
