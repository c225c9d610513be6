#include "options/optionsText.h"
#include "optionsFixture.h"

#include <unistd.h>

namespace kiv {
namespace {

class OptionsStore : public OptionsTest {
protected:
    ToptionsPlaces& places() { return optionsPlaces(); }
    void store(const std::string& path, const std::string& text) { ASSERT_TRUE(saveFile(path, text)); }
    // A folder nobody can create, root included: its parent is a plain file.
    std::string unwritableFolder() {
        store(root + "/plain-file", "x");
        return root + "/plain-file/kiv/";
    }
};

TEST_F(OptionsStore, storesAreTriedInOrder) {
    EXPECT_FALSE(loadOptionsText());
    EXPECT_EQ(optionsStorage(), stCurrentUser);

    store(places().systemFile(), "system");
    auto got = loadOptionsText();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "system");
    EXPECT_EQ(optionsStorage(), stAllUsers);

    store(places().userFile(), "user");
    EXPECT_EQ(loadOptionsText()->text, "user");
    EXPECT_EQ(optionsStorage(), stCurrentUser);

    store(places().optionsFile(), "file");
    EXPECT_EQ(loadOptionsText()->text, "file");
    EXPECT_EQ(optionsStorage(), stFile);
}

TEST_F(OptionsStore, aTemplateBesideTheOptionsFileBecomesTheTemplate) {
    store(places().optionsFile(), optionsToText());
    store(places().optionsFolder + "kiv.tpl", "<html>");
    ASSERT_TRUE(loadStoredOptions());
    EXPECT_EQ(settings().tplFile, places().optionsFolder + "kiv.tpl");

    settings().tplFile = "/mine.tpl";
    loadStoredOptions();
    EXPECT_EQ(settings().tplFile, "/mine.tpl");
}

TEST_F(OptionsStore, savingToAStoreRemovesTheCopiesItOutranks) {
    store(places().updateCheckMarker(), "");
    optionsStorage() = stFile;
    ASSERT_TRUE(saveOptions());
    EXPECT_EQ(read(places().optionsFile()), optionsToText());
    EXPECT_FALSE(exists(places().updateCheckMarker()));

    optionsStorage() = stCurrentUser;
    ASSERT_TRUE(saveOptions());
    EXPECT_FALSE(exists(places().optionsFile()));
    EXPECT_EQ(read(places().userFile()), optionsToText());

    optionsStorage() = stAllUsers;
    ASSERT_TRUE(saveOptions());
    EXPECT_FALSE(exists(places().userFile()));
    EXPECT_EQ(read(places().systemFile()), optionsToText());
}

TEST_F(OptionsStore, perUserFolderAsOptionsFolderKeepsTheSavedText) {
    places().optionsFolder = places().userFolder;
    optionsStorage() = stCurrentUser;
    ASSERT_TRUE(saveOptions());
    EXPECT_EQ(read(places().userFile()), optionsToText());
}

TEST_F(OptionsStore, anUnwritableStoreOffersTheCurrentUser) {
    store(places().optionsFile(), "old");
    places().systemFolder = unwritableFolder();
    optionsStorage() = stAllUsers;
    owner.fake.answers = {anNo};
    EXPECT_FALSE(saveOptions());
    EXPECT_EQ(owner.fake.textsOf(TfakeOwner::fkAsk),
              std::vector<std::string>{"Can't save options there.\rShould I try to save to user registry?"});
    EXPECT_EQ(read(places().optionsFile()), "old") << "a failed save removes no other copy";
    EXPECT_EQ(optionsStorage(), stAllUsers);

    owner.fake.answers = {anYes};
    EXPECT_FALSE(saveOptions());
    EXPECT_EQ(optionsStorage(), stCurrentUser);
    EXPECT_EQ(read(places().userFile()), optionsToText());
}

TEST_F(OptionsStore, aFailedCurrentUserSaveAsksNothing) {
    places().userFolder = unwritableFolder();
    EXPECT_FALSE(saveOptions());
    EXPECT_TRUE(owner.fake.shown.empty());
}

TEST_F(OptionsStore, longAddressListsLiveInTheirOwnFile) {
    auto& ips = settings().ipsEverConnected;
    for (int i = 0; i < 60; ++i)
        ips.push_back("10.0.0." + std::to_string(i));
    ASSERT_TRUE(saveOptions());
    EXPECT_EQ(read(places().ipsFile()).substr(0, 18), "10.0.0.0\n10.0.0.1\n");
    EXPECT_EQ(read(places().userFile()).find("ips-ever-connected"), std::string::npos);

    ips.clear();
    ASSERT_TRUE(loadStoredOptions());
    EXPECT_EQ(ips.size(), 60u);

    ips.resize(40);
    ASSERT_TRUE(saveOptions());
    EXPECT_FALSE(exists(places().ipsFile()));
    ips.clear();
    ASSERT_TRUE(loadStoredOptions());
    EXPECT_EQ(ips.size(), 40u);
}

TEST_F(OptionsStore, addressesStayInTheirFileWhenTheSaveFails) {
    store(places().ipsFile(), "1.1.1.1\n");
    places().userFolder = unwritableFolder();
    settings().ipsEverConnected = {"1.1.1.1"};
    EXPECT_FALSE(saveOptions());
    EXPECT_TRUE(exists(places().ipsFile()));
}

TEST_F(OptionsStore, clearingRemovesEveryCopy) {
    for (auto path :
         {places().optionsFile(), places().userFile(), places().systemFile(), places().updateCheckMarker()})
        store(path, "x");
    clearOptions();
    for (auto path :
         {places().optionsFile(), places().userFile(), places().systemFile(), places().updateCheckMarker()})
        EXPECT_FALSE(exists(path)) << path;
    EXPECT_FALSE(exists(places().systemFolder));
    EXPECT_FALSE(settings().saveOptionsOnExit);
    EXPECT_FALSE(loadOptionsText());
}

TEST_F(OptionsStore, updateCheckDateComesFromTheMarkerWhenUnset) {
    store(places().updateCheckMarker(), "");
    lastUpdateCheckFromMarker();
    double fromMarker = settings().lastUpdateCheck;
    EXPECT_GT(fromMarker, 40000);
    settings().lastUpdateCheck = 123;
    lastUpdateCheckFromMarker();
    EXPECT_EQ(settings().lastUpdateCheck, 123);
}

TEST_F(OptionsStore, placesFollowTheProgramFolderAndXdg) {
    ::setenv("XDG_CONFIG_HOME", (root + "/xdg").c_str(), 1);
    setupOptionsPlaces(root + "/program", "");
    EXPECT_EQ(places().optionsFolder, root + "/program/");
    EXPECT_EQ(places().writableFolder, root + "/program/");
    EXPECT_EQ(places().userFile(), root + "/xdg/kiv/kiv.ini");
    EXPECT_EQ(places().systemFile(), "/etc/kiv/kiv.ini");
    EXPECT_FALSE(exists(root + "/program/test.tmp"));

    std::string readOnly = unwritableFolder();
    setupOptionsPlaces(readOnly, "");
    EXPECT_EQ(places().optionsFolder, root + "/xdg/kiv/");
    EXPECT_NE(places().writableFolder, readOnly);
    EXPECT_EQ(places().ipsFile(), root + "/xdg/kiv/kiv.ips.txt");

    setupOptionsPlaces(readOnly, root + "/elsewhere");
    EXPECT_EQ(places().optionsFolder, root + "/elsewhere/");
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace kiv
