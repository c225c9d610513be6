// The main template's life: the built-in default, the template file loaded, reloaded and given
// up when it goes, the one-time import of an installed file, the reset and the file prepared
// for editing, and the file-list template beside the program.

#include "options/optionsHooks.h"
#include "platform/resources.h"
#include "scripting/variables.h"
#include "templatesFixture.h"

namespace kiv {
namespace {

using TmainTemplateTest = TtemplatesTest;

TEST_F(TmainTemplateTest, StartsWithTheDefault) {
    EXPECT_FALSE(defaultTemplateText().empty());
    ASSERT_NE(mainTemplate(), nullptr);
    // The fixture cleared the tplFile setting before it started the templates, so the built-in
    // text is all there is to load.
    EXPECT_EQ(mainTemplate()->source(), defaultTemplateText());
    EXPECT_FALSE(templateIsCustom());
    EXPECT_TRUE(templateFile().empty());
}

TEST_F(TmainTemplateTest, TemplateFileIsLoadedReloadedAndGivenUp) {
    // Dated 120 seconds back so that the rewrite below, dated 0, is plainly newer.
    const std::string file = put("my.tpl", "[]\nmine\n[x]\none", 120);
    installTemplateFile(file);
    EXPECT_EQ(templateFile(), file);
    // The setting names the file as soon as it is installed, but the text is looked at only after
    // this check, which compares the disk with what is loaded.
    checkTemplateFile();
    EXPECT_EQ(mainTemplate()->sectionText(""), "mine");
    EXPECT_TRUE(templateIsCustom());

    // Nothing changed on disk: the text in memory stays, even if someone replaced it.
    setMainTemplateText("[x]\nin memory");
    checkTemplateFile();
    EXPECT_EQ(mainTemplate()->sectionText("x"), "in memory");

    // A newer date and other text make the check read the file again, and the text set in memory
    // gives way to it.
    put("my.tpl", "[x]\ntwo", 0);
    checkTemplateFile();
    EXPECT_EQ(mainTemplate()->sectionText("x"), "two");

    std::filesystem::remove(file);
    checkTemplateFile();
    EXPECT_EQ(mainTemplate()->source(), defaultTemplateText());
    EXPECT_FALSE(templateIsCustom());
    EXPECT_EQ(templateFile(), file) << "the setting stays, so the file is taken again when it comes back";

    // The file returns without being installed again; the check alone picks it up through the
    // setting that stayed.
    put("my.tpl", "[x]\nback", 0);
    checkTemplateFile();
    EXPECT_EQ(mainTemplate()->sectionText("x"), "back");
}

TEST_F(TmainTemplateTest, AnEmptiedFileFallsBackToTheDefault) {
    installTemplateFile(put("my.tpl", "[x]\none", 120));
    checkTemplateFile();
    // The rewrite is newer, 60 seconds old against 120, so the change is noticed, but a file with
    // no text counts as no template and must not leave a blank page.
    put("my.tpl", "", 60);
    checkTemplateFile();
    EXPECT_EQ(mainTemplate()->source(), defaultTemplateText());
}

TEST_F(TmainTemplateTest, AMissingFileKeepsTheDefault) {
    // Nothing was ever written at this path, so the setting points at a missing file from the
    // start.
    installTemplateFile(path("absent.tpl"));
    checkTemplateFile();
    EXPECT_EQ(mainTemplate()->source(), defaultTemplateText());
}

TEST_F(TmainTemplateTest, ImportRunsOnceForAnInstalledFileInItsOwnContext) {
    // The import section leaves its traces in global variables. It reads the old value of
    // #imported before adding x, so one run gives "x" and a second would give "xx". The other two
    // record the item and folder the macros ran for, which is why the file sits in a folder of its
    // own, sub.
    const std::string file = put("sub/my.tpl",
                                 "[]\npage\n[special:import]\n"
                                 "{.set|#imported|{.^#imported.}x.}{.set|#importItem|%item-name%.}"
                                 "{.set|#importFolder|%folder-name%.}",
                                 120);
    installTemplateFile(file);
    checkTemplateFile();
    EXPECT_EQ(globalVars().get("imported"), "x");
    EXPECT_EQ(globalVars().get("importItem"), "my.tpl");
    EXPECT_EQ(globalVars().get("importFolder"), "sub");

    // The extra break and the new date force a reload of a text that still holds the import
    // section, so a wrong second import would show.
    put("sub/my.tpl", read(file) + "\n", 0);
    checkTemplateFile();
    EXPECT_EQ(globalVars().get("imported"), "x") << "a reload is no installation";
    // An empty value deletes a global variable, so later tests, such as the next one, find
    // "imported" unset.
    for (const char* name : {"imported", "importItem", "importFolder"})
        globalVars().set(name, "");
}

TEST_F(TmainTemplateTest, TheStoredSettingLoadsWithoutImport) {
    // Writing the setting directly goes round installTemplateFile, and so round the import: the
    // page loads, but "yes" must not appear.
    settings().tplFile = put("my.tpl", "[]\npage\n[special:import]\n{.set|#imported|yes.}", 120);
    checkTemplateFile();
    EXPECT_EQ(mainTemplate()->sectionText(""), "page");
    EXPECT_EQ(globalVars().get("imported"), "");
}

TEST_F(TmainTemplateTest, AnotherFileInTheSettingIsTakenWhateverItsAge) {
    installTemplateFile(put("new.tpl", "[x]\nnew", 10));
    checkTemplateFile();
    // This file is 3600 seconds old, the loaded one 10. Going by dates alone would keep "new", so
    // a changed path has to be enough to load.
    settings().tplFile = put("old.tpl", "[x]\nold", 3600);
    checkTemplateFile();
    EXPECT_EQ(mainTemplate()->sectionText("x"), "old");

    settings().tplFile = path("missing.tpl");
    checkTemplateFile();
    EXPECT_EQ(mainTemplate()->source(), defaultTemplateText()) << "nothing of the old file stays";
}

TEST_F(TmainTemplateTest, RestoreDefaultForgetsTheFile) {
    const std::string file = put("my.tpl", "[x]\none", 120);
    installTemplateFile(file);
    checkTemplateFile();
    restoreDefaultTemplate();
    EXPECT_TRUE(templateFile().empty());
    // The file is still on disk, so this further check shows that a forgotten file is not taken up
    // again.
    checkTemplateFile();
    EXPECT_EQ(mainTemplate()->source(), defaultTemplateText());
    EXPECT_TRUE(std::filesystem::exists(file)) << "the file itself is the owner's";
}

TEST_F(TmainTemplateTest, OptionsHooksInstallAndReset) {
    const std::string file = put("my.tpl", "[x]\none", 120);
    // The hooks must have the same effect as the direct calls, and the state is again read only
    // after a check.
    optionsHooks().installTemplateFile(file);
    checkTemplateFile();
    EXPECT_TRUE(templateIsCustom());
    optionsHooks().restoreDefaultTemplate();
    checkTemplateFile();
    EXPECT_FALSE(templateIsCustom());
}

TEST_F(TmainTemplateTest, EditingWritesTheDefaultOnlyWhereNothingIsLost) {
    // No template file yet: the default goes to kiv.tpl beside the options.
    const std::string written = templateFileForEditing();
    // Preparing the file also puts it in the setting. It lands in the test folder because the
    // fixture made that the options folder.
    EXPECT_EQ(written, path("kiv.tpl"));
    EXPECT_EQ(read(written), defaultTemplateText());
    EXPECT_EQ(templateFile(), written);

    // A template file that exists is opened as it is.
    installTemplateFile(put("mine.tpl", "[x]\nmine"));
    EXPECT_EQ(templateFileForEditing(), path("mine.tpl"));
    EXPECT_EQ(read(path("mine.tpl")), "[x]\nmine");

    // An old kiv.tpl nobody points at any more is kept aside before the default replaces it.
    restoreDefaultTemplate();
    // The restore emptied the setting, so this kiv.tpl exists without being in use; that sets it
    // apart from mine.tpl, which was returned untouched.
    put("kiv.tpl", "[x]\nold work");
    EXPECT_EQ(templateFileForEditing(), path("kiv.tpl"));
    EXPECT_EQ(read(path("kiv.tpl")), defaultTemplateText());
    EXPECT_EQ(read(path("kiv.tpl.bak")), "[x]\nold work");
}

TEST_F(TmainTemplateTest, FileListTemplateBesideTheProgramOverridesTheBuiltIn) {
    // Serves both ends of the test, before the file appears and after it is gone.
    const std::string builtIn(resource("filelist.tpl"));
    checkFileListTemplate();
    EXPECT_EQ(fileListTemplate().source(), builtIn);

    // No setting is involved: the file is found by its fixed name in the program folder, which the
    // fixture points at the test folder.
    put("filelist.tpl", "%files%\n[files]\n%list%\n[file]\n<%item-full-url%>", 120);
    checkFileListTemplate();
    EXPECT_EQ(fileListTemplate().sectionText("file"), "<%item-full-url%>");

    std::filesystem::remove(path("filelist.tpl"));
    checkFileListTemplate();
    EXPECT_EQ(fileListTemplate().source(), builtIn);
}

TEST(TbuiltInTemplates, FileListAndDownloadManagerPages) {
    Ttpl list{resource("filelist.tpl")};
    EXPECT_EQ(list.sectionText(""), "%files%");
    EXPECT_EQ(list.sectionText("files"), "%list%");
    // The parser drops one final break from a section, so the resource needs a spare one, or the
    // URLs would run together.
    EXPECT_EQ(list.sectionText("file"), "%item-full-url%\n") << "one URL a line";
    EXPECT_EQ(list.sectionText("folder"), list.sectionText("file"));

    Ttpl dm{resource("dmbrowser.tpl")};
    const std::string page = dm.sectionText("");
    for (const char* piece : {"KIV %folder%", "%up%", "%files%"})
        EXPECT_NE(page.find(piece), std::string::npos) << piece;
    // For a missing section sectionText gives an empty string, so presence is asked of
    // findSection.
    for (const char* name :
         {"up", "nofiles", "files", "file", "folder", "comment", "error-page", "not found", "overload"})
        EXPECT_NE(dm.findSection(name), nullptr) << name;
    EXPECT_NE(dm.sectionText("nofiles").find("No files"), std::string::npos);
    EXPECT_NE(dm.sectionText("error-page").find("%content%"), std::string::npos);
}

} // namespace
} // namespace kiv
