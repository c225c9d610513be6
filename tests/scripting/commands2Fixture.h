#pragma once
// A temporary folder that is the program folder and the macros' current directory, a small VFS
// over it (a virtual folder "v", a real folder "shared" bound to <folder>/shared, a file in the
// virtual folder), and an expansion context with a connection record but no socket.

#include "handling/connData.h"
#include "options/settings.h"
#include "scripting/commandsFiles.h"
#include "scripting/scriptLib.h"
#include "scripting/tpl.h"
#include "util/files.h"
#include "vfs/accounts.h"
#include "vfs/tree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace kiv {

class Commands2Test : public testing::Test {
protected:
    void SetUp() override {
        savedSettings = settings();
        savedAccounts = accountList();
        folder = (std::filesystem::temp_directory_path() / "kiv-commands2-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        setProgramFolder(folder);
        setCurrentDirectory("");
        std::filesystem::create_directories(folder + "/shared/sub");
        write("shared/sub/inner.txt", "inner");
        write("shared/top.txt", "top!");
        vfs().reset();
        virtualFolder = rootNode()->addChild(createVirtualFolder("v"));
        realFolder = rootNode()->addChild(createFile(folder + "/shared"));
        write("vfile.txt", "0123456789");
        virtualFolder->addChild(createFile(folder + "/vfile.txt"));
        md.connData = &conn;
        md.tpl = &tpl;
    }
    void TearDown() override {
        vfs().reset();
        setCurrentDirectory("");
        setProgramFolder("");
        settings() = savedSettings;
        accountList() = savedAccounts;
        std::filesystem::remove_all(folder);
    }

    std::string run(std::string text) {
        EXPECT_TRUE(runMacros(text, md, true)) << text;
        return text;
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) { return loadFile(folder + "/" + name); }
    bool exists(const std::string& name) { return std::filesystem::exists(folder + "/" + name); }
    std::string var(std::string_view name) { return conn.macroVars.vars.get(name); }

    Tsettings savedSettings;
    TaccountList savedAccounts;
    std::string folder;
    TtreeNode* virtualFolder = nullptr;
    TtreeNode* realFolder = nullptr;
    TconnData conn;
    Ttpl tpl{"[]\nmain\n"};
    TmacroData md;
};

inline std::string macroError(const std::string& name, const std::string& message) {
    return "<div class=macroerror>macro error: " + name + "<br>" + message + "</div>";
}

} // namespace kiv
