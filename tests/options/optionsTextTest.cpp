#include "options/optionsText.h"

#include "httpserver/textFunctions.h"
#include "options/protectedText.h"
#include "optionsFixture.h"

#include <stdexcept>
#include <sys/stat.h>

namespace kiv {
namespace {

// The value of `key` in an options text, or "<absent>".
std::string valueIn(const std::string& text, const std::string& key) {
    std::string marker = "\r\n" + key + "=";
    auto at = text.find(marker);
    if (at == std::string::npos) return "<absent>";
    at += marker.size();
    return text.substr(at, text.find("\r\n", at) - at);
}

std::string textOf(std::initializer_list<std::string> lines) {
    std::string t = "KIV 2.3 beta - Build #259";
    for (auto& l : lines)
        t += "\r\n" + l;
    return t;
}

using OptionsText = OptionsTest;

TEST_F(OptionsText, freshTextHasVersionLineAndKeysInOrder) {
    std::string text = optionsToText();
    EXPECT_TRUE(text.starts_with(
        "KIV 2.3 beta - Build #259\r\nactive=yes\r\nonly-1-instance=yes\r\nwindow=0,0,0,0\r\n"));
    EXPECT_TRUE(text.ends_with("\r\nupdate-automatically=no\r\nprevent-standby=no\r\nips-ever-connected="));
    EXPECT_EQ(optionKeys().size(), 157u);
    EXPECT_EQ(valueIn(text, "tray-message"), "%ip%\\nUptime: %uptime%\\nDownloads: %downloads%");
    EXPECT_EQ(valueIn(text, "user-mime-types").substr(0, 36), "*.htm;*.html|text/html|*.jpg;*.jpeg;");
    EXPECT_EQ(valueIn(text, "connections-columns"),
              "IP address;120|File;180|Status;180|Speed;60|Time left;55|Progress;70|");
    EXPECT_EQ(valueIn(text, "speed-limit"), "-1");
    EXPECT_EQ(valueIn(text, "forwarded-mask"), "127.0.0.1");
    for (auto older : {"banned-ips", "recents", "mime-types", "load-tpl-from", "save-in-out-totals"})
        EXPECT_EQ(valueIn(text, older), "<absent>") << older;
}

// Every kind of value survives a trip through the text into fresh settings.
TEST_F(OptionsText, customisedSettingsRoundTrip) {
    auto& s = settings();
    s.active = false;
    s.window = {10, 20, 800, 600};
    s.port = "8080";
    s.filesBoxRatio = 0.375;
    s.logMaxLines = 123456789012345;
    s.logTime = false;
    s.logApacheFormat = "%h %l %u %t \"%r\" %>s %b";
    s.customIp = {"a.example", "10.0.0.1"};
    s.loginRealm = "realm=with=equals";
    s.trayMessage = "line one\rline two\\n literal";
    s.speedLimit = 12.5;
    s.lastUpdateCheck = 46012.75;
    s.banList = "1.2.3.4#spammer|10.*#lan";
    s.accounts = "login:dXNlcjpwd2Q=|enabled:yes;";
    s.userMimeTypes = {"*.foo", "x/foo"};
    s.iconMasks = {{"*.iso;*.img", 10001}, {"*.txt", 3}};
    s.userImages = {{10001, std::string("GIF89a\0\1\2", 9)}};
    s.address2name = {"me", "127.0.0.1"};
    s.recentFiles = {"/home/u/a.vfs", "/home/u/b c.vfs"};
    s.connectionsColumns = {{"File", 200}, {"IP address", 100}, {"Status", 180},
                            {"Speed", 60}, {"Time left", 55},   {"Progress", 70}};
    s.dynamicDnsUpdater = "http://user:secret@dyn.example/nic/update?hostname=h&myip=%ip%";
    s.ipsEverConnected = {"1.2.3.4", "5.6.7.8", "odd entry", "q\"uote"};
    s.outTotal = 1ll << 40;
    const Tsettings wanted = s;
    std::string text = optionsToText();

    s = Tsettings{};
    ASSERT_TRUE(optionsFromText(text, false));
    EXPECT_EQ(optionsToText(), text);
    EXPECT_EQ(s.window, wanted.window);
    EXPECT_EQ(s.trayMessage, wanted.trayMessage);
    EXPECT_EQ(s.iconMasks, wanted.iconMasks);
    EXPECT_EQ(s.userImages, wanted.userImages);
    EXPECT_EQ(s.connectionsColumns, wanted.connectionsColumns);
    EXPECT_EQ(s.dynamicDnsUpdater, wanted.dynamicDnsUpdater);
    EXPECT_EQ(s.ipsEverConnected, wanted.ipsEverConnected);
    EXPECT_EQ(s.loginRealm, wanted.loginRealm);
    EXPECT_FALSE(s.active);
    EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST_F(OptionsText, valuesThatDoNotParse) {
    struct Tcase {
        std::string line;
        std::function<std::string()> read;
        std::string expected;
    } cases[] = {
        {"log-time=Yes", [] { return std::to_string(settings().logTime); }, "0"},
        {"log-time=yes", [] { return std::to_string(settings().logTime); }, "1"},
        {"log-date=1", [] { return std::to_string(settings().logDate); }, "0"},
        {"log-max-lines=abc", [] { return std::to_string(settings().logMaxLines); }, "0"},
        {"log-max-lines= 77 ", [] { return std::to_string(settings().logMaxLines); }, "77"},
        {"log-max-lines=12abc", [] { return std::to_string(settings().logMaxLines); }, "0"},
        {"log-max-lines=99999999999999999999", [] { return std::to_string(settings().logMaxLines); }, "0"},
        {"speed-limit=2.5", [] { return realToText(settings().speedLimit); }, "2.5"},
        {"speed-limit=2,5", [] { return realToText(settings().speedLimit); }, "0"},
        {"speed-limit=nan", [] { return realToText(settings().speedLimit); }, "0"},
        {"speed-limit=", [] { return realToText(settings().speedLimit); }, "0"},
        {"window=0,0,0,0", [] { return std::to_string(settings().window.right); }, "5"},
        {"window=1,2,3", [] { return std::to_string(settings().window.right); }, "5"},
        {"Log-Time=no", [] { return std::to_string(settings().logTime); }, "1"},
        {"no-such-key=1", [] { return std::to_string(settings().logTime); }, "1"},
        {"custom-ip=a;;b;;", [] { return std::to_string(settings().customIp.size()); }, "3"},
        {"graph-rate=0", [] { return std::to_string(settings().graphRate); }, "1"},
        {"graph-rate=-4", [] { return std::to_string(settings().graphRate); }, "1"},
        {"graph-rate=7", [] { return std::to_string(settings().graphRate); }, "7"},
    };
    for (auto& c : cases) {
        settings() = Tsettings{};
        settings().window = {1, 1, 5, 5};
        optionsFromText(textOf({c.line}), true);
        EXPECT_EQ(c.read(), c.expected) << c.line;
    }
}

TEST(OptionsSingleInstance, readsTheStoredLineIgnoringCase) {
    std::pair<std::string, bool> cases[] = {
        {"KIV 2.3 beta - Build #259\r\nonly-1-instance=YES\r\nactive=yes", true},
        {"KIV 2.3 beta - Build #259\r\nonly-1-instance=no", false},
        {"only-1-instance=yes", true},
        {"KIV\r\nnot-only-1-instance=yes\r\nonly-1-instance=yes", true},
        {"KIV\r\nnot-only-1-instance=yes", false},
        {"", false},
    };
    for (auto& [text, expected] : cases)
        EXPECT_EQ(onlyOneInstanceIn(text), expected) << text;
}

TEST_F(OptionsText, emptyTextChangesNothing) {
    settings().logMaxLines = 5;
    EXPECT_FALSE(optionsFromText("", false));
    EXPECT_EQ(settings().logMaxLines, 5);
}

TEST_F(OptionsText, bareLineFeedsEndLinesToo) {
    // A kiv.ini written with an editor here: its settings count.
    optionsFromText("log-max-lines=5\nlog-time=no\r\nonly-1-instance=yes\n", true);
    EXPECT_EQ(settings().logMaxLines, 5);
    EXPECT_FALSE(settings().logTime);
    EXPECT_TRUE(onlyOneInstanceIn("a=b\nonly-1-instance=yes\nc=d"));
}

TEST_F(OptionsText, buildInVersionLineDecidesEasyMode) {
    struct Tcase {
        std::string text;
        bool applyOnly, easy;
    } cases[] = {
        {"log-time=no", false, true}, // no version line: the current build
        {"KIV 2.3 beta - Build #259\r\nlog-time=no", false, true},
        {"KIV 2.0 - Build #005\r\nlog-time=no", false, false},
        {"KIV 2.0 - Build #005\r\nlog-time=no", true, true},
    };
    for (auto& c : cases) {
        settings() = Tsettings{};
        optionsFromText(c.text, c.applyOnly);
        EXPECT_EQ(settings().easy, c.easy) << c.text << " applyOnly " << c.applyOnly;
        EXPECT_FALSE(settings().logTime) << "the first line after the version line is read";
    }
}

TEST_F(OptionsText, serverFollowsActiveOnFullLoadAndChangesOnApply) {
    bool running = false;
    std::vector<bool> switched;
    optionsHooks().serverActive = [&] { return running; };
    optionsHooks().setServerActive = [&](bool on) {
        switched.push_back(on);
        running = on;
    };
    optionsFromText(textOf({"active=no"}), false);
    EXPECT_TRUE(switched.empty());
    optionsFromText(textOf({"log-time=no"}), false);
    EXPECT_EQ(switched, std::vector<bool>{true});
    optionsFromText(textOf({"log-time=no"}), true);
    optionsFromText(textOf({"active=yes"}), true);
    EXPECT_EQ(switched, std::vector<bool>{true});
    optionsFromText(textOf({"active=no"}), true);
    EXPECT_EQ(switched, (std::vector<bool>{true, false}));
    EXPECT_EQ(valueIn(optionsToText(), "active"), "no");
}

TEST_F(OptionsText, totalsAreDroppedOnFullLoadWithoutSaveTotals) {
    std::string text = textOf({"save-totals=no", "out-total=100", "hits-total=7"});
    optionsFromText(text, true);
    EXPECT_EQ(settings().outTotal, 100);
    optionsFromText(text, false);
    EXPECT_EQ(settings().outTotal, 0);
    EXPECT_EQ(settings().hitsTotal, 0);
}

TEST_F(OptionsText, olderKeys) {
    std::string installed;
    optionsHooks().installTemplateFile = [&](const std::string& f) { installed = f; };
    optionsFromText(textOf({"mime-types=*.txt|text/plain|*.foo|x/foo", "banned-ips=1.2.3.4#x",
                            "save-in-out-totals=no", "recents=/a.vfs;/b.vfs", "load-tpl-from=/t/my.tpl",
                            "section-Status-width=99", "section-Nope-width=5", "section-File-width=abc"}),
                    true);
    auto& s = settings();
    EXPECT_EQ(s.userMimeTypes, (std::vector<std::string>{"*.foo", "x/foo"}));
    EXPECT_EQ(s.banList, "1.2.3.4#x");
    EXPECT_FALSE(s.saveTotals);
    EXPECT_EQ(s.recentFiles, (std::vector<std::string>{"/a.vfs", "/b.vfs"}));
    EXPECT_EQ(installed, "/t/my.tpl");
    ASSERT_EQ(s.connectionsColumns.size(), 6u);
    EXPECT_EQ(s.connectionsColumns[4], (TconnColumn{"Status", 99}));
    EXPECT_EQ(s.connectionsColumns[5], (TconnColumn{"File", 180}));
}

TEST_F(OptionsText, mimeEntriesAreTrimmed) {
    optionsFromText(textOf({"user-mime-types= *.foo |  x/foo"}), true);
    EXPECT_EQ(settings().userMimeTypes, (std::vector<std::string>{"*.foo", "x/foo"}));
}

TEST_F(OptionsText, readerWarningsComeAfterTheWholeTextOneEach) {
    bool logTimeWhenBansRead = true;
    optionsHooks().readBanList = [&](const std::string& v, const std::string& build) {
        logTimeWhenBansRead = settings().logTime;
        EXPECT_EQ(v, "1;2");
        EXPECT_EQ(build, "017");
        return std::vector<std::string>{
            "Your ban configuration may have been screwed up.\rPlease verify it."};
    };
    optionsHooks().readAccounts = [&](const std::string&) {
        EXPECT_TRUE(owner.fake.shown.empty());
        return std::vector<std::string>{"a1", "a2"};
    };
    optionsHooks().writeBanList = [] { return std::string("from-hook"); };
    optionsFromText("KIV 2.0 - Build #017\r\nban-list=1;2\r\naccounts=x\r\nlog-time=no", true);
    EXPECT_TRUE(logTimeWhenBansRead);
    EXPECT_EQ(owner.fake.textsOf(TfakeOwner::fkMessage),
              (std::vector<std::string>{"Your ban configuration may have been screwed up.\rPlease verify it.",
                                        "a1", "a2"}));
    EXPECT_EQ(valueIn(optionsToText(), "ban-list"), "from-hook");
    EXPECT_EQ(valueIn(optionsToText(), "accounts"), "");
}

TEST_F(OptionsText, aFailingKeyCostsOnlyItself) {
    optionsHooks().readAccounts = [](const std::string&) -> std::vector<std::string> {
        throw std::runtime_error("broken");
    };
    optionsFromText(textOf({"log-date=yes", "accounts=x", "log-time=no"}), true);
    EXPECT_TRUE(settings().logDate);
    EXPECT_FALSE(settings().logTime);
}

TEST_F(OptionsText, userImagesTakeTheNumbersTheImageListGives) {
    std::vector<std::string> added;
    optionsHooks().addUserImage = [&](const std::string& data) {
        added.push_back(data);
        return static_cast<int>(20000 + added.size());
    };
    // Images listed before their masks still renumber them.
    std::string text =
        textOf({"icon-masks-user-images=10001:" + base64Encode("one") + "|10002:" + base64Encode("two") + "|",
                "icon-masks=*.a|10002||*.b|10001||*.c|5||"});
    optionsFromText(text, true);
    EXPECT_EQ(added, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(settings().iconMasks, (std::vector<TiconMask>{{"*.a", 20002}, {"*.b", 20001}, {"*.c", 5}}));
}

TEST_F(OptionsText, addressesEverConnectedAreInTheTextOnlyBelowFifty) {
    auto& ips = settings().ipsEverConnected;
    for (int i = 0; i < 40; ++i)
        ips.push_back("10.0.0." + std::to_string(i));
    EXPECT_EQ(valueIn(optionsToText(), "ips-ever-connected").substr(0, 17), "10.0.0.0;10.0.0.1");
    for (int i = 40; i < 60; ++i)
        ips.push_back("10.0.0." + std::to_string(i));
    EXPECT_EQ(valueIn(optionsToText(), "ips-ever-connected"), "<absent>");
}

class OptionsUpdater : public OptionsTest {
protected:
    const std::string url = "http://user:pa55@dyn.example/nic/update?hostname=h";
    std::string stored() {
        settings().dynamicDnsUpdater = url;
        return valueIn(optionsToText(), "dynamic-dns-updater");
    }
};

TEST_F(OptionsUpdater, isSealedUnderAPrivateKeyAndStable) {
    std::string value = stored();
    EXPECT_TRUE(isProtected(base64Decode(value)));
    EXPECT_EQ(base64Decode(value).find("pa55"), std::string::npos);
    EXPECT_EQ(stored(), value);
    struct stat st {};
    ASSERT_EQ(::stat(optionsPlaces().keyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    settings() = Tsettings{};
    optionsFromText(textOf({"dynamic-dns-updater=" + value}), true);
    EXPECT_EQ(settings().dynamicDnsUpdater, url);
}

TEST_F(OptionsUpdater, plainBase64IsReadAsTheUrl) {
    optionsFromText(textOf({"dynamic-dns-updater=" + base64Encode(url)}), true);
    EXPECT_EQ(settings().dynamicDnsUpdater, url);
    EXPECT_TRUE(owner.fake.shown.empty());
}

TEST_F(OptionsUpdater, aValueSealedUnderAnotherKeyIsDroppedWithAWarning) {
    std::string value = stored();
    optionsPlaces().userFolder = folder("other-user/");
    settings() = Tsettings{};
    optionsFromText(textOf({"dynamic-dns-updater=" + value}), true);
    EXPECT_EQ(settings().dynamicDnsUpdater, "");
    EXPECT_EQ(owner.fake.textsOf(TfakeOwner::fkMessage).size(), 1u);
}

} // namespace
} // namespace kiv
