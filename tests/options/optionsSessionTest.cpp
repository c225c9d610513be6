#include "options/iniTable.h"
#include "options/optionsText.h"
#include "optionsFixture.h"
#include "support/fakeClock.h"

namespace kiv {
namespace {

class OptionsSession : public OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        settings().active = false; // not started yet, as at start-up
        captureDefaultOptionsText();
        settings().active = true;
    }
    void TearDown() override {
        restoreOptions();
        OptionsTest::TearDown();
    }
    void advance(int seconds) { clock.advance(std::chrono::seconds(seconds)); }
    TfakeClock clock;
    TclockInstall installed{clock};
};

TEST_F(OptionsSession, defaultsCountTheServerAsOn) {
    EXPECT_NE(defaultOptionsText().find("\r\nactive=yes\r\n"), std::string::npos);
}

TEST_F(OptionsSession, temporaryResetKeepsAccountsAndAddressesAndRestores) {
    bool templateRestored = false;
    optionsHooks().restoreDefaultTemplate = [&] { templateRestored = true; };
    auto& s = settings();
    s.logMaxLines = 7;
    s.accounts = "login:x|;";
    s.ipsEverConnected = {"1.2.3.4"};
    s.tplFile = "/my.tpl";
    temporaryReset();
    EXPECT_TRUE(resetInForce());
    EXPECT_TRUE(templateRestored);
    EXPECT_EQ(s.logMaxLines, 2000);
    EXPECT_EQ(s.tplFile, "");
    EXPECT_EQ(s.accounts, "login:x|;");
    EXPECT_EQ(s.ipsEverConnected, std::vector<std::string>{"1.2.3.4"});

    // Quitting now saves the owner's options, not the defaults.
    ASSERT_TRUE(saveOptionsAtExit());
    EXPECT_NE(read(optionsPlaces().userFile()).find("log-max-lines=7\r\n"), std::string::npos);
    setOptionsQuitting(false);
    ASSERT_TRUE(saveOptions());
    EXPECT_NE(read(optionsPlaces().userFile()).find("log-max-lines=2000\r\n"), std::string::npos);

    restoreOptions();
    EXPECT_FALSE(resetInForce());
    EXPECT_EQ(s.logMaxLines, 7);
    EXPECT_EQ(s.tplFile, "/my.tpl");
}

TEST_F(OptionsSession, customizedOptionsListing) {
    auto& s = settings();
    s.logMaxLines = 500;
    s.window = {1, 2, 3, 4};
    s.ip = "10.0.0.9";
    s.connectionsHeight = 300;
    s.graphSize = 9;
    s.outTotal = 100; // counters are listed: they differ from a fresh installation
    s.dynamicDnsUpdater = "http://me:secret@dyn.example:8080/nic/update";
    EXPECT_EQ(customizedOptions(), "log-max-lines=500\r\n# default: 2000\r\n\r\n"
                                   "dynamic-dns-updater=...dyn.example:8080...\r\n# default: \r\n\r\n"
                                   "out-total=100\r\n# default: 0\r\n\r\n");
}

TEST_F(OptionsSession, autoSaveRunsEverySoManySeconds) {
    autoSaveOptionsTick();
    settings().autoSaveCfgEvery = 10;
    advance(9);
    autoSaveOptionsTick();
    EXPECT_FALSE(exists(optionsPlaces().userFile()));
    advance(1);
    autoSaveOptionsTick();
    EXPECT_TRUE(exists(optionsPlaces().userFile()));
    std::filesystem::remove(optionsPlaces().userFile());
    advance(5);
    autoSaveOptionsTick();
    EXPECT_FALSE(exists(optionsPlaces().userFile()));
    settings().autoSaveCfgEvery = 0;
    advance(100);
    autoSaveOptionsTick();
    EXPECT_FALSE(exists(optionsPlaces().userFile()));
}

TEST_F(OptionsSession, autoSavePeriodDialog) {
    struct Tcase {
        std::optional<std::string> entered;
        bool changed;
        std::int64_t seconds;
        std::string message;
    } cases[] = {
        {" 30 ", true, 30, ""},
        {"", true, 0, ""},
        {"4", false, 60, "We don't accept less than 5"},
        {"abc", false, 60, "Invalid value"},
        {std::nullopt, false, 60, ""},
    };
    for (auto& c : cases) {
        owner.fake.shown.clear();
        owner.fake.textAnswers = {c.entered};
        std::int64_t seconds = 60;
        EXPECT_EQ(askAutoSavePeriod("options", seconds), c.changed) << c.entered.value_or("<cancel>");
        EXPECT_EQ(seconds, c.seconds);
        auto messages = owner.fake.textsOf(TfakeOwner::fkMessage);
        EXPECT_EQ(messages.empty() ? "" : messages[0], c.message);
    }
    ASSERT_FALSE(owner.fake.shown.empty());
    EXPECT_EQ(owner.fake.shown[0].caption, "Auto-save options");
    EXPECT_EQ(owner.fake.shown[0].text, "Auto-save options.\rSpecify in seconds.\rLeave blank to disable.");
    EXPECT_EQ(autoSaveMenuText(0), "Auto save every: disabled");
    EXPECT_EQ(autoSaveMenuText(15), "Auto save every: 15 seconds");
}

TEST_F(OptionsSession, iniTableIsRefreshedAtMostEveryFiveSecondsAndOnlyWhenChanged) {
    std::vector<std::string> published;
    optionsHooks().iniChanged = [&](const std::string& t) { published.push_back(t); };
    optionsFromText("log-time=no", true);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(iniText(), optionsToText());

    settings().logMaxLines = 1;
    advance(4);
    refreshIniTable(false);
    EXPECT_EQ(published.size(), 1u);
    advance(1);
    refreshIniTable(false);
    EXPECT_EQ(published.size(), 2u);
    EXPECT_NE(iniText().find("log-max-lines=1\r\n"), std::string::npos);
    advance(10);
    refreshIniTable(false);
    EXPECT_EQ(published.size(), 2u);
}

} // namespace
} // namespace kiv
