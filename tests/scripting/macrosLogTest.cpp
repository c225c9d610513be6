/*
 * Checks the HTML log that macro expansion writes while logging is switched on. Each test works in
 * a temporary folder, expands texts through runMacros and reads the log file back. Settings, log
 * switches and both current directories are shared by the whole process, so the fixture sets them
 * before a test and puts them back after it.
 */
#include "scripting/macrosLog.h"

#include "options/settings.h"
#include "scripting/commandsFiles.h"
#include "scripting/scriptLib.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

namespace kiv {
namespace {

// This is a plain C++ exception and not a macro error, so the log shows the general request to
// report a bug; the text "bug" does not appear there.
std::string cmdFails(TmacroData&, TmacroCall&) {
    throw std::logic_error("bug");
}
const TmacroCommand failingCommandList[] = {{"log fails", 0, cmdFails}};

const char* const header =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><style>\r"
    "dt, dd { margin:0; padding:0.2em 0.5em; white-space:pre; display:block; font-family:monospace; } "
    "dt { background:#dfd; } dd { background:#fdd; }\r</style></head><body>";

// The log goes to the current directory (that of the scripts, set here as a script's chdir
// would), so each test runs in a folder of its own; the process's is moved there too, for the
// relative names below.
class MacrosLogTest : public testing::Test {
protected:
    void SetUp() override {
        static const bool registered = (registerMacroCommands(failingCommandList), true);
        (void)registered;
        saved = settings();
        settings().enableMacros = true;
        oldDir = std::filesystem::current_path();
        dir = (std::filesystem::temp_directory_path() / "kiv-macroslog-XXXXXX").string();
        // mkdtemp replaces the six X characters inside the string itself, so from here on dir
        // holds the folder's real name.
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        std::filesystem::current_path(dir);
        ASSERT_TRUE(setCurrentDirectory(dir));
        macrosLogSwitches().enabled = true;
    }
    void TearDown() override {
        macrosLogSwitches() = {};
        setCurrentDirectory({});
        // The process has to leave the temporary folder before the next line removes it.
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(dir);
        settings() = saved;
    }
    static std::string logText() {
        std::ifstream in(macrosLogFileName, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The log without its time lines, which carry the clock.
    static std::string withoutTimes(std::string text) {
        // Only the text between the rule and its line break is erased, so "<hr>time\r\n" becomes
        // "<hr>\r\n" and the layout can still be compared exactly.
        for (std::size_t at = text.find("<hr>"); at != std::string::npos; at = text.find("<hr>", at + 4))
            text.erase(at + 4, text.find("\r\n", at) - at - 4);
        return text;
    }
    static void expand(std::string text) {
        TmacroData md;
        runMacros(text, md);
    }

    Tsettings saved;
    std::filesystem::path oldDir;
    std::string dir;
};

TEST_F(MacrosLogTest, EntriesWithTimeLinesAndEscapedTexts) {
    // Each expansion adds one rule and time line, but the header appears only once. The symbol is
    // logged before the macro although it stands after it in the text, and the parameter <b> is
    // written escaped.
    expand("{.log fails|<b>.}%version%");
    expand("%build%");
    EXPECT_EQ(
        withoutTimes(logText()),
        std::string(header) + "<hr>\r\n\r<dt>%version%</dt><dd>2.3 beta</dd>" +
            "\r<dt>log fails|&lt;b&gt;</dt><dd>Exception, please report this bug on the KIV forum</dd>" +
            "<hr>\r\n\r<dt>%build%</dt><dd>259</dd>");
    const std::string log = logText();
    const std::size_t rule = log.find("<hr>");
    EXPECT_GT(log.find("\r\n", rule), rule + 4) << "the time line is empty";
}

TEST_F(MacrosLogTest, ListingPagesStartAFreshLogUnlessAppending) {
    expand("%build%");
    macrosLogSwitches().append = true;
    // While appending, a new page leaves the existing log in place; with the switch off, the same
    // call deletes it.
    startMacrosLogPage();
    EXPECT_TRUE(std::filesystem::exists(macrosLogFileName));
    macrosLogSwitches().append = false;
    startMacrosLogPage();
    EXPECT_FALSE(std::filesystem::exists(macrosLogFileName));
}

TEST_F(MacrosLogTest, NothingIsWrittenWhenOff) {
    macrosLogSwitches().enabled = false;
    expand("%build%{.log fails.}");
    EXPECT_FALSE(std::filesystem::exists(macrosLogFileName));
}

} // namespace
} // namespace kiv
