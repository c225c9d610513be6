#pragma once

// A temporary folder with a few files for the example server to serve; removed again by the
// destructor.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace kiv {

class TsampleFolder {
public:
    TsampleFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-example.XXXXXX").string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a temporary folder";
        root = pattern;
        std::filesystem::create_directory(root / "sub");
        write("hello.txt", hello);
        write("data.bin", data());
        write("empty.bin", "");
        write("sub/inner file.html", "<p>inner</p>");
    }
    ~TsampleFolder() { std::filesystem::remove_all(root); }
    TsampleFolder(const TsampleFolder&) = delete;
    TsampleFolder& operator=(const TsampleFolder&) = delete;

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(root / name, std::ios::binary) << content;
    }

    // 1000 bytes that differ from one position to the next, so a misplaced range shows.
    static std::string data() {
        std::string d(1000, '\0');
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<char>(i * 7 % 251);
        return d;
    }

    static constexpr const char* hello = "hello, world\n";
    std::filesystem::path root;
};

} // namespace kiv
