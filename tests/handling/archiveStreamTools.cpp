// Archives as the usual tar readers see them: GNU tar and Python's tarfile list and extract them,
// verifying every checksum on the way.

#include "archiveStreamFixture.h"
#include "support/commandOutput.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv::archiveTesting {
namespace {

// Standard output and error together.
TcommandResult run(const std::string& command) {
    return runCommand(command + " 2>&1");
}

bool haveProgram(const std::string& name) {
    return run("command -v " + name).status == 0;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Files of the sizes around a block, names around the long-name limit (a 600-byte path made of
// folders, since one name may not pass 255 bytes on disk) and a folder written with backslashes.
class TarReaders : public ArchiveTest {
protected:
    void SetUp() override {
        std::string d200(196, 'd'), e200(196, 'e');
        std::vector<std::pair<std::string, std::string>> members = {
            {"empty", ""},
            {"one", "1"},
            {"b511", patternBytes(511, 1)},
            {"b512", patternBytes(512, 2)},
            {"b513", patternBytes(513, 3)},
            {std::string(99, 'a'), "99"},
            {std::string(100, 'b'), "100"},
            {"sub/" + d200 + "/" + e200 + "/" + std::string(600 - 4 - 2 * 197, 'f'), "600"},
        };
        for (size_t i = 0; i < members.size(); ++i) {
            std::string src = makeFile("src/" + std::to_string(i), members[i].second);
            setMtime(src, fixedMtime + static_cast<time_t>(i));
            std::string dst = members[i].first;
            std::replace(dst.begin(), dst.end(), '/', '\\');
            ASSERT_TRUE(tar.addFile(src, dst));
            expected.push_back({members[i].first, members[i].second});
        }
        ASSERT_EQ(expected.back().first.size(), 600u);
        archive = folder + "/out.tar";
        std::ofstream(archive, std::ios::binary) << readRest(tar);
        out = folder + "/extracted";
        std::filesystem::create_directories(out);
    }

    void expectExtracted() {
        for (auto& [name, content] : expected)
            EXPECT_EQ(fileText(out + "/" + name), content) << name.substr(0, 120);
    }

    TtarStream tar;
    std::vector<std::pair<std::string, std::string>> expected;
    std::string archive, out;
};

// GNU tar reads the single closing block of zeros as the end, with a notice that two are usual;
// nothing else may be said.
std::string withoutEndNotice(const std::string& output) {
    static const std::string notice = "tar: A lone zero block at ";
    size_t at = output.find(notice);
    if (at == std::string::npos) return output;
    size_t end = output.find('\n', at);
    return output.substr(0, at) + (end == std::string::npos ? "" : output.substr(end + 1));
}

TEST_F(TarReaders, GnuTarListsAndExtracts) {
    if (!haveProgram("tar")) GTEST_SKIP() << "tar is not installed";
    TcommandResult list = run("TZ=UTC tar --full-time -tvf " + archive);
    ASSERT_EQ(list.status, 0) << list.output;
    std::istringstream lines(withoutEndNotice(list.output));
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string mode, owner, size, day, time, name, more;
        ASSERT_TRUE(lines >> mode >> owner >> size >> day >> time >> name);
        EXPECT_EQ(mode + " " + owner, "-rw-rw-rw- user/group");
        EXPECT_EQ(size, std::to_string(expected[i].second.size()));
        EXPECT_EQ(day + " " + time, "2020-09-13 12:26:4" + std::to_string(i));
        EXPECT_EQ(name, expected[i].first);
    }
    std::string rest;
    EXPECT_FALSE(lines >> rest) << rest;

    TcommandResult extract = run("tar -xf " + archive + " -C " + out);
    ASSERT_EQ(extract.status, 0) << extract.output;
    EXPECT_EQ(withoutEndNotice(extract.output), "");
    expectExtracted();
}

TEST_F(TarReaders, PythonTarfileListsAndExtracts) {
    if (!haveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
    std::string script = folder + "/read.py";
    std::ofstream(script) << "import sys, tarfile\n"
                             "with tarfile.open(sys.argv[1], errorlevel=2) as t:\n"
                             "    for m in t:\n"
                             "        print(m.type.decode(), m.size, m.mtime, m.name)\n"
                             "    t.extractall(sys.argv[2], filter='data')\n";
    TcommandResult r = run("python3 " + script + " " + archive + " " + out);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string want;
    for (size_t i = 0; i < expected.size(); ++i)
        want += "0 " + std::to_string(expected[i].second.size()) + " " +
                std::to_string(fixedMtime + static_cast<time_t>(i)) + " " + expected[i].first + "\n";
    EXPECT_EQ(r.output, want);
    expectExtracted();
}

// Sizes past 8 GiB and times before 1970 in base-256 read back as the values they are. Only
// the header is read: the file is sparse and its data would be gigabytes of zeros.
TEST_F(ArchiveTest, PythonReadsBase256Numbers) {
    if (!haveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
    std::string path = makeFile("big", "");
    ASSERT_EQ(truncate(path.c_str(), (int64_t(1) << 33) + 5), 0);
    setMtime(path, -86401);
    TtarStream tar;
    ASSERT_TRUE(tar.addFile(path));
    std::string header(512, '\0');
    ASSERT_EQ(tar.read(header.data(), 512), 512);
    std::ofstream(folder + "/header", std::ios::binary) << header;
    TcommandResult r = run("python3 -c \"import tarfile,sys; i=tarfile.TarInfo.frombuf(open(sys.argv[1],'rb').read(),"
                 "'utf-8','strict'); print(i.size, i.mtime, i.name)\" " +
                 folder + "/header");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, std::to_string((int64_t(1) << 33) + 5) + " -86401 big\n");
}

} // namespace
} // namespace kiv::archiveTesting
