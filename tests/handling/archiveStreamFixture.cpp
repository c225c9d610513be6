/*
 * Prepares the disk files and expected bytes that archive tests compare with, inside a folder that
 * lasts as long as the fixture object. addSized writes patterned files through makeFile, queues
 * them in the stream and returns their contents. A test then drains the stream with readRest and
 * uses dataStart to find where an item's contents sit in the result.
 */
#include "archiveStreamFixture.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace kiv::archiveTesting {

ArchiveTest::ArchiveTest() {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/kiv-archive-test-XXXXXX";
    folder = mkdtemp(tmpl);
}

ArchiveTest::~ArchiveTest() {
    std::filesystem::remove_all(folder);
}

std::string ArchiveTest::makeFile(const std::string& name, const std::string& bytes) {
    std::string path = folder + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of this statement. Left open, it could flush after
    // setMtime and replace the fixed time with the current one.
    std::ofstream(path, std::ios::binary) << bytes;
    setMtime(path, fixedMtime);
    return path;
}

std::vector<std::string> ArchiveTest::addSized(TtarStream& tar, const std::vector<size_t>& sizes,
                                               const std::string& name) {
    std::vector<std::string> contents;
    for (size_t i = 0; i < sizes.size(); ++i) {
        contents.push_back(patternBytes(sizes[i], static_cast<unsigned>(i)));
        std::string file = name + std::to_string(i);
        EXPECT_TRUE(tar.addFile(makeFile(file, contents.back()), file));
    }
    return contents;
}

void setMtime(const std::string& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string readRest(TbodyStream& s, size_t chunk) {
    std::string out, buf(chunk, '\0');
    for (int64_t got; (got = s.read(buf.data(), buf.size())) > 0;)
        out.append(buf, 0, static_cast<size_t>(got));
    return out;
}

std::string patternBytes(size_t count, unsigned seed) {
    std::string s(count, '\0');
    // Since 7 * 26 is a multiple of 26, i * 7 alone would repeat every 26 bytes; i / 26 shifts
    // each further run by one letter, so the repeat comes after 676.
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 26 + seed * 5) % 26);
    return s;
}

int64_t dataStart(const TtarStream& tar, size_t i) {
    return tar.item(i).firstByte + TtarStream::headerSize(tar.item(i).dst);
}

} // namespace kiv::archiveTesting
