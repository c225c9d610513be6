/*
 * Checks the .vfs format from both sides: trees are written to bytes, and bytes, whole, aged or
 * damaged, are read back into trees. rec and fileOf build files by hand, so a test can set the
 * build, the format or a single record while the checksum still fits. readInto feeds them to a
 * TvfsReader, whose notes and stop state are then compared with the tree and with the questions
 * recorded by the fake owner. The image list belongs to the fixture and is shared by writing and
 * reading, so icon indexes can be compared between two trees.
 */
#include "vfs/vfsFile.h"

#include "platform/gif.h"
#include "util/tlv.h"
#include "vfs/vfsCompression.h"
#include "vfs/vfsIcons.h"
#include "vfsFileFixture.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

std::string rec(std::int32_t code, std::string_view data) {
    return tlvEncode(code, data);
}

// A file around `body` as the given build would have written it.
std::string fileOf(const std::string& body, const std::string& build = "259",
                   const std::string& format = intToBytes(1)) {
    // The checksum covers the body as it is stored, so a body wrapped in a vrCompressed record is
    // summed over its packed bytes. The header records stand in the order the program writes them,
    // because some tests compare whole files.
    return rec(vrMagic, "KIV.VFS") + rec(vrFormat, format) + rec(vrVersion, "2.3 beta") +
           rec(vrBuild, build) + rec(vrChecksum, intToBytes(std::int32_t(dwordSum(body)))) + body;
}

// Equal shades give equal GIF bytes and different shades different ones, which is how the tests
// get icons that are the same picture or not.
std::string icon16(std::uint8_t shade) {
    TgifPicture p;
    p.width = p.height = 16;
    p.palette = {{0, 0, 0}, {shade, 255, 0}};
    p.pixels.assign(256, 0);
    // Colour 1 goes on the diagonal: for i = 2 the index is 2 * 16 + 2 = 34, which is row 2,
    // column 2.
    for (int i = 0; i < 16; ++i)
        p.pixels[std::size_t(i * 16 + i)] = 1;
    return gifEncode(p);
}

class VfsFormat : public TvfsFileTest {
protected:
    // Reads `bytes` as a whole file into `into`, as a load does.
    TvfsReader readInto(Tvfs& into, std::string_view bytes, bool backupAvailable = false) {
        // The reset lets a test use one tree for several files, with nothing left over from the
        // one before.
        into.reset();
        TvfsReader reader(into, images);
        // Has to be set before the bytes are added, since the checksum question asked during
        // reading depends on it.
        reader.backupAvailable = backupAvailable;
        reader.addFromBytes(bytes);
        return reader;
    }

    // A tree with every kind of node and every property the file keeps.
    void buildRichTree(Tvfs& t) {
        Tfile& root = t.root();
        root.comment = "the root";
        root.realm = "home";
        root.accounts[actAccess] = {"@anyone"};
        root.diffTemplate = "[style]\r\nbody{}";

        auto folder = createVirtualFolder("docs");
        folder->addedTime = 45000.25;
        folder->filesFilter = "*.txt";
        folder->foldersFilter = "\\tmp";
        folder->accounts[actDelete] = {"alice", "bob"};
        folder->icon = images.indexOfGif(icon16(10));
        TtreeNode* docs = t.rootNode()->addChild(std::move(folder));

        auto file = createFile(path("disk/readme.txt"));
        file->setName("Read me.txt");
        file->addedTime = 45001.5;
        file->downloads = 42;
        file->user = "carol";
        file->pwd = "se:cret";
        // Named flags are mixed with bare bits. Bit 31 becomes the sign bit when the flags are
        // stored as a 32-bit integer, so it shows whether the top bit survives the conversion both
        // ways.
        file->flags |= nfHidden | nfDontLog | (1u << 5) | (1u << 31);
        file->icon = images.indexOfGif(icon16(10)); // the same picture: the same image
        docs->addChild(std::move(file));

        // Without nfVirtual this node stands for the real folder dir on disk. It is the one node
        // here with an upload list.
        auto real = createFile(dir);
        real->setName("shared");
        real->flags &= ~nfVirtual;
        real->accounts[actUpload] = {"alice"};
        real->uploadFilterMask = "*.jpg";
        real->defaultFileMask = "index.html";
        real->noCountMask = "*.css";
        t.rootNode()->addChild(std::move(real));

        auto link = createLink("site");
        link->resource = "http://%ip%/x";
        link->addedTime = 45002;
        link->icon = images.indexOfGif(icon16(200));
        t.rootNode()->addChild(std::move(link));

        t.downloadsByPath[dir + "/a.zip"] = 7;
        t.downloadsByPath[dir + "/b c.zip"] = 0;
    }

    TgifImageList images{firstCustomImage};
};

// Writing the copy again and comparing bytes covers every record at once, also those without a
// check of their own. The checks below add what the bytes cannot show: values worked out while
// reading and lists kept outside the tree.
TEST_F(VfsFormat, RichTreeReadsBackByteForByte) {
    Tvfs original;
    buildRichTree(original);
    const std::string bytes = vfsToBytes(*original.rootNode(), original.downloadsByPath, images);

    Tvfs copy;
    const TvfsReader reader = readInto(copy, bytes);
    EXPECT_FALSE(reader.stopped());
    EXPECT_FALSE(reader.notes().discarded);
    EXPECT_TRUE(fake.shown.empty());
    EXPECT_EQ(vfsToBytes(*copy.rootNode(), copy.downloadsByPath, images), bytes);

    ASSERT_EQ(copy.rootNode()->childCount(), 3u);
    const Tfile& docs = copy.rootNode()->child(0)->file();
    EXPECT_EQ(docs.modifiedTime, docs.addedTime); // virtual folders take their added time
    const Tfile& readme = copy.rootNode()->child(0)->child(0)->file();
    EXPECT_EQ(readme.name, "Read me.txt");
    EXPECT_EQ(readme.user, "carol");
    EXPECT_EQ(readme.pwd, "se:cret");
    // Reading must also enter the node's user and password in the program-wide list, which SetUp
    // emptied.
    EXPECT_TRUE(usersInVFS().match("carol", "se:cret"));
    EXPECT_EQ(readme.downloads, 42);
    EXPECT_EQ(readme.icon, docs.icon);
    EXPECT_NE(copy.rootNode()->child(2)->file().icon, docs.icon);
    // The list of upload folders is expected to hold the disk path of "shared", the folder with an
    // upload list.
    EXPECT_EQ(copy.uploadFolders, TstringList{dir});
    EXPECT_EQ(copy.downloadsByPath.at(dir + "/a.zip"), 7);
    EXPECT_EQ(copy.root().diffTemplate, "[style]\r\nbody{}");
}

// Fixes the smallest file: properties left at their defaults get no record, apart from the flags
// and two masks of the root. The records are compared as bytes, so their order counts too.
TEST_F(VfsFormat, NewTreeIsHeaderAndRootRecord) {
    Tvfs t;
    const Tfile& root = t.root();
    const std::string rootRecords = rec(vrFlags, intToBytes(std::int32_t(root.flags))) +
                                    rec(vrDefaultFileMask, root.defaultFileMask) +
                                    rec(vrNoCountMask, root.noCountMask);
    EXPECT_EQ(vfsToBytes(*t.rootNode(), t.downloadsByPath, images), fileOf(rec(vrRoot, rootRecords)));
}

// The copy is reset before reading and so starts with a new tree's own masks. An emptied mask must
// therefore replace these, or clearing it would be undone by the next load.
TEST_F(VfsFormat, EmptiedRootMasksStayEmpty) {
    Tvfs t;
    t.root().defaultFileMask.clear();
    t.root().noCountMask.clear();
    Tvfs copy;
    readInto(copy, vfsToBytes(*t.rootNode(), t.downloadsByPath, images));
    EXPECT_EQ(copy.root().defaultFileMask, "");
    EXPECT_EQ(copy.root().noCountMask, "");
}

TEST_F(VfsFormat, BodiesOverTheThresholdAreCompressed) {
    // The two sizes lie on either side of the limit: a body of exactly vfsCompressAbove bytes
    // stays plain, one byte more is packed.
    for (const std::size_t wanted : {vfsCompressAbove, vfsCompressAbove + 1}) {
        Tvfs t;
        const std::size_t bare = vfsBody(*t.rootNode(), t.downloadsByPath, images).size();
        // The 8 bytes are the record's code and length, four each. With a bare body of 100 bytes
        // and 1000 wanted, the text gets 892 letters, and 100 + 8 + 892 = 1000.
        t.root().comment.assign(wanted - bare - 8, 'c'); // record 7 adds its header and the text
        const std::string body = vfsBody(*t.rootNode(), t.downloadsByPath, images);
        ASSERT_EQ(body.size(), wanted);
        const std::string bytes = vfsToBytes(*t.rootNode(), t.downloadsByPath, images);
        const bool compressed = wanted > vfsCompressAbove;
        EXPECT_EQ(bytes, fileOf(compressed ? rec(vrCompressed, gzipCompress(body)) : body)) << wanted;

        Tvfs copy;
        readInto(copy, bytes);
        EXPECT_EQ(copy.root().comment, t.root().comment);
    }
}

// fileOf sums the bytes after they were cut, so the checksum is right and the failure shows up in
// unpacking alone. That is why one message is expected and no question about the CRC.
TEST_F(VfsFormat, DamagedCompressedBodyIsReported) {
    std::string packed = gzipCompress(rec(vrRoot, rec(vrComment, std::string(20000, 'x'))));
    packed.resize(packed.size() / 2);
    Tvfs t;
    readInto(t, fileOf(rec(vrCompressed, packed)));
    EXPECT_EQ(fake.textsOf(TfakeOwner::fkMessage),
              std::vector<std::string>{"This file is corrupted (ZLIB)."});
}

// One way through the checksum questions. The answers are given in order, and questions lists what
// must have been asked, in the same order; treeRead tells whether the file's single folder has to
// be in the tree afterwards.
struct TchecksumCase {
    const char* what;
    bool backupAvailable;
    std::vector<Tanswer> answers;
    std::vector<std::string> questions;
    bool stopped, useBackup, treeRead;
};

class VfsChecksum : public VfsFormat, public ::testing::WithParamInterface<TchecksumCase> {};

const char* const backupQ = "This file is corrupted but a backup is available.\rContinue with backup?";
const char* const crcQ = "This file is corrupted (CRC).\rGoing on may lead to problems.\r"
                         "It is adviced to stop loading.\rStop?";

// The backup is offered first, and only if there is one. Yes stops the reading and sets useBackup;
// No leads on to the CRC question, where Yes means stop and No means read the damaged file anyway.
INSTANTIATE_TEST_SUITE_P(
    Answers, VfsChecksum,
    ::testing::Values(
        TchecksumCase{"stop", false, {anYes}, {crcQ}, true, false, false},
        TchecksumCase{"go on", false, {anNo}, {crcQ}, false, false, true},
        TchecksumCase{"backup", true, {anYes}, {backupQ}, true, true, false},
        TchecksumCase{"no backup, stop", true, {anNo, anYes}, {backupQ, crcQ}, true, false, false},
        TchecksumCase{"no backup, go on", true, {anNo, anNo}, {backupQ, crcQ}, false, false, true}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "no backup, stop" becomes
        // no_backup__stop. Two descriptions that differ only in punctuation would clash.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_P(VfsChecksum, ChangedByteAsksAndFollowsTheAnswer) {
    const TchecksumCase& c = GetParam();
    Tvfs original;
    original.rootNode()->addChild(createVirtualFolder("kept"));
    std::string bytes = vfsToBytes(*original.rootNode(), original.downloadsByPath, images);
    // One letter changes and no length does, so the records can still be parsed and just the
    // checksum is wrong. Finding the name this way needs a body that is stored unpacked.
    bytes[bytes.find("kept")] = 'K';

    fake.answers.assign(c.answers.begin(), c.answers.end());
    Tvfs t;
    const TvfsReader reader = readInto(t, bytes, c.backupAvailable);
    EXPECT_EQ(fake.textsOf(TfakeOwner::fkAsk), c.questions);
    EXPECT_EQ(reader.stopped(), c.stopped);
    EXPECT_EQ(reader.notes().useBackup, c.useBackup);
    EXPECT_EQ(t.rootNode()->childCount(), c.treeRead ? 1u : 0u);
}

// The checksum adds up four-byte words and leaves out an incomplete last one, so a change in those
// last bytes goes unnoticed. The test pins this down as part of the format.
TEST_F(VfsFormat, ChecksumIgnoresOneToThreeTrailingBytes) {
    Tvfs original;
    const std::size_t bare = vfsBody(*original.rootNode(), original.downloadsByPath, images).size();
    // Brings the length to 3 past a multiple of 4. For a bare body of 70 bytes, 70 % 4 is 2, so 5
    // letters are added: 75 bytes, or 18 words and 3 bytes. The padding is 4 to 7 letters long and
    // the mask is the last record, so the four bytes changed below all belong to it.
    original.root().noCountMask += std::string(3 + 4 - bare % 4, 'x'); // 3 bytes past the last word
    const std::string bytes = vfsToBytes(*original.rootNode(), original.downloadsByPath, images);
    // Steps 1 to 3 hit the bytes outside the sum; step 4 hits the last byte of the last full word
    // and must raise the question.
    for (std::size_t back = 1; back <= 4; ++back) {
        std::string changed = bytes;
        changed[changed.size() - back] = 'y';
        fake.shown.clear();
        Tvfs t;
        readInto(t, changed);
        EXPECT_EQ(fake.textsOf(TfakeOwner::fkAsk).size(), back == 4 ? 1u : 0u) << back;
    }
}

// The checksum fits here, so the format number 2 is the cause of the question. As with the CRC
// question, Yes means stop.
TEST_F(VfsFormat, NewerFormatAsksWhetherToStop) {
    fake.answers = {anYes};
    Tvfs t;
    const TvfsReader reader = readInto(t, fileOf(rec(vrRoot, ""), "300", intToBytes(2)));
    EXPECT_EQ(
        fake.textsOf(TfakeOwner::fkAsk),
        std::vector<std::string>{"This file has been created with a newer and incompatible version.\r"
                                 "Going on may lead to problems.\rIt is adviced to stop loading.\rStop?"});
    EXPECT_TRUE(reader.stopped());
}

// Unknown codes stand inside a node, between records that are known, and at the top level. The
// name after record 28 must still be read, so skipping has to go by the record's length.
TEST_F(VfsFormat, UnknownRecordsAreSkippedAndNoted) {
    const std::string child =
        rec(vrFlags, intToBytes(nfFolder | nfVirtual)) + rec(28, "future") + rec(vrName, "x") + rec(1000, "");
    Tvfs t;
    const TvfsReader reader = readInto(t, fileOf(rec(vrRoot, "") + rec(vrNode, child) + rec(29, "z")));
    EXPECT_TRUE(reader.notes().discarded);
    ASSERT_EQ(t.rootNode()->childCount(), 1u);
    EXPECT_EQ(t.rootNode()->child(0)->file().name, "x");
}

struct TbuildCase {
    const char* build;
    const char* written;
    TstringList read;
};

// An access list is rewritten according to the build that saved it. In build 200, "*" stands for
// @anyone and "*+" for @any account. In builds 211 and 212, @anonymous together with @any account
// becomes the single entry @anyone, and other names such as carl stay. In build 259 nothing is
// rewritten, not even a "*".
TEST_F(VfsFormat, OlderBuildsListsAreConverted) {
    const TbuildCase cases[] = {
        {"200", "*;bob", {"@anyone", "bob"}},
        {"200", "*+;*;alice", {"@any account", "@anyone", "alice"}},
        {"212", "@anonymous;@any account", {"@anyone"}},
        {"211", "@any account;carl;@anonymous", {"@anyone", "carl"}},
        {"259", "*;@any account;@anonymous", {"*", "@any account", "@anonymous"}},
    };
    for (const TbuildCase& c : cases) {
        Tvfs t;
        const std::string child =
            rec(vrFlags, intToBytes(nfFolder | nfVirtual)) + rec(vrAccessList, c.written);
        readInto(t, fileOf(rec(vrRoot, "") + rec(vrNode, child), c.build));
        EXPECT_EQ(t.rootNode()->child(0)->file().accounts[actAccess], c.read) << c.build << " " << c.written;
    }
}

// The two builds are the last that gets the flag added and the first that does not. Neither file
// has nfArchivable in its flags, so where it appears the reader has set it.
TEST_F(VfsFormat, RootOfBuildsBefore109BecomesArchivable) {
    for (const auto& [build, archivable] : {std::pair{"108", true}, std::pair{"109", false}}) {
        Tvfs t;
        readInto(t, fileOf(rec(vrRoot, rec(vrFlags, intToBytes(nfRoot | nfFolder | nfVirtual))), build));
        EXPECT_EQ(t.root().has(nfArchivable), archivable) << build;
    }
}

TEST_F(VfsFormat, OldFormatTurnsLetBrowseAround) {
    const std::string browsable =
        rec(vrFlags, intToBytes(nfFolder | nfVirtual | nfBrowsable)) + rec(vrName, "b");
    const std::string closed = rec(vrFlags, intToBytes(nfFolder | nfVirtual)) + rec(vrName, "c");
    const std::string body =
        rec(vrRoot, rec(vrFlags, intToBytes(nfRoot | nfFolder | nfVirtual | nfBrowsable))) +
        rec(vrNode, browsable) + rec(vrNode, closed);
    Tvfs t;
    // The old format is told by a format record of one byte; newer files hold four. All three
    // nodes must end without nfBrowsable, both those saved with it and "c", saved without.
    const TvfsReader reader = readInto(t, fileOf(body, "100", std::string("\x01", 1)));
    EXPECT_TRUE(reader.notes().oldFormat);
    EXPECT_TRUE(reader.notes().flagsConverted);
    EXPECT_FALSE(t.root().has(nfBrowsable));
    EXPECT_FALSE(t.rootNode()->child(0)->file().has(nfBrowsable));
    EXPECT_FALSE(t.rootNode()->child(1)->file().has(nfBrowsable));
}

// The separate vrOldDontCount record has to end up as the flag nfDontCountAsDownload. The name is
// text in macro form, which must be noted so that a load can ask about it.
TEST_F(VfsFormat, OlderRecordsAndFeaturesAreNoted) {
    const std::string child =
        rec(vrFlags, intToBytes(nfAnonOnly)) + rec(vrOldDontCount, "\x01") + rec(vrName, "{.exec|x.}");
    Tvfs t;
    const TvfsReader reader = readInto(t, fileOf(rec(vrRoot, "") + rec(vrNode, child)));
    EXPECT_TRUE(reader.notes().olderFeature);
    EXPECT_TRUE(reader.notes().containsMacros);
    EXPECT_TRUE(t.rootNode()->child(0)->file().has(nfDontCountAsDownload));
}

// Flags are stored lowest byte first. One byte sets the low 8 bits and leaves the others as a new
// root has them; of five bytes, the first four give 0x04030201 and the fifth is dropped.
TEST_F(VfsFormat, ShortFlagRecordsSetOnlyTheirBytes) {
    Tvfs t;
    readInto(t, fileOf(rec(vrRoot, rec(vrFlags, "\x01")) +
                       rec(vrNode, rec(vrFlags, std::string("\x01\x02\x03\x04\x05", 5)))));
    EXPECT_EQ(t.root().flags & 0xFF, 1u);
    EXPECT_EQ(t.root().flags & ~0xFFu, createRoot()->flags & ~0xFFu);
    EXPECT_EQ(t.rootNode()->child(0)->file().flags, 0x04030201u);
}

// Whatever the bytes, reading ends with a tree and no crash; lengths are never trusted.
TEST_F(VfsFormat, HostileBytesNeverCrash) {
    // A full tree is used so that the cuts below fall inside many kinds of record, in their
    // headers as well as in their data.
    Tvfs rich;
    buildRichTree(rich);
    const std::string bytes = vfsToBytes(*rich.rootNode(), rich.downloadsByPath, images);
    // Damaged files raise questions, and No is the answer that goes on reading. The supply is
    // ample, four for each cut, so that the reader gets past the questions to the broken part.
    fake.answers.assign(4 * bytes.size(), anNo);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        Tvfs t;
        readInto(t, bytes.substr(0, cut));
    }

    // Nodes nested three times deeper than allowed must be cut off and noted as discarded, instead
    // of being followed down to the end.
    std::string deep = rec(vrName, "leaf");
    for (int i = 0; i < 3 * maxVfsDepth; ++i)
        deep = rec(vrNode, deep);
    Tvfs t;
    EXPECT_TRUE(readInto(t, fileOf(deep)).notes().discarded);

    // The length claims far more than the 9 bytes that follow. The reader must take what there is,
    // so the node still gets its name.
    const std::string hugeLength = intToBytes(vrNode) + intToBytes(0x7FFFFFFF) + rec(vrName, "n");
    // A length of -5 must count as no data: reading goes on right behind this header and finds the
    // name record, which applies to the root at this level.
    const std::string negativeLength = intToBytes(vrComment) + intToBytes(-5) + rec(vrName, "m");
    readInto(t, fileOf(rec(vrRoot, "") + hugeLength));
    EXPECT_EQ(t.rootNode()->child(0)->file().name, "n");
    readInto(t, fileOf(rec(vrRoot, "") + negativeLength));
    EXPECT_EQ(t.root().name, "m");

    // A node marked temporary would be its own parent.
    readInto(t,
             fileOf(rec(vrRoot, "") + rec(vrNode, rec(vrFlags, intToBytes(nfTemp | nfFolder | nfVirtual)))));
    // The temporary mark must be dropped, and the node must hang below the root like an ordinary
    // one.
    EXPECT_FALSE(t.rootNode()->child(0)->file().isTemp());
    EXPECT_EQ(t.rootNode()->child(0)->file().parent(), &t.root());

    // A root record below a child would replace the tree being read.
    readInto(t, fileOf(rec(vrNode, rec(vrRoot, rec(vrNode, "")) + rec(vrName, "kept"))));
    // The inner root record is passed over, and the name that follows it still reaches the child.
    EXPECT_EQ(t.rootNode()->child(0)->file().name, "kept");
}

// Stopping keeps what was read so far, so about half of the 50 folders are expected; the wide
// bounds leave room for how often progress is reported. Dropping the partial tree is left to
// loadVFS.
TEST_F(VfsFormat, CancellingTheProgressStopsReading) {
    Tvfs rich;
    for (int i = 0; i < 50; ++i)
        rich.rootNode()->addChild(createVirtualFolder("f" + std::to_string(i)));
    const std::string bytes = vfsToBytes(*rich.rootNode(), rich.downloadsByPath, images);
    fake.cancelAtPercent = 50;
    // The progress window has to be up before reading starts, because the cancel comes through it.
    fake.progressShow("Loading VFS...", true);
    Tvfs t;
    const TvfsReader reader = readInto(t, bytes);
    fake.progressHide();
    EXPECT_TRUE(reader.cancelled());
    EXPECT_GT(t.rootNode()->childCount(), 10u);
    EXPECT_LT(t.rootNode()->childCount(), 40u);
}

// Reads a stored file instead of one built here, so a mistake shared by fileOf and the reader
// would still show. A missing fixture reads as empty and fails at the child count.
TEST_F(VfsFormat, FixtureOfAnOlderBuildLoads) {
    Tvfs t;
    const TvfsReader reader = readInto(t, fixture("build200.vfs"));
    EXPECT_FALSE(reader.stopped());
    EXPECT_TRUE(fake.shown.empty());
    ASSERT_EQ(t.rootNode()->childCount(), 2u);
    const Tfile& pub = t.rootNode()->child(0)->file();
    EXPECT_EQ(pub.name, "public");
    EXPECT_EQ(pub.accounts[actAccess], (TstringList{"@any account", "@anyone"}));
    EXPECT_EQ(t.rootNode()->child(1)->file().getDownloads(), 3);
}

} // namespace
} // namespace kiv
