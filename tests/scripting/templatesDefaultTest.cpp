// Our default template: every section and translation the pages need is there, what browsers
// get as style sheets passes the macro engine untouched, and each page expands completely, with
// nothing left of the language, for a small fake folder. The listing page is compared with a
// golden copy (tests/fixtures/templates/defaultListing.html); after a deliberate change to the
// template, run the test with KIV_UPDATE_FIXTURES=1 to write the new copy, and read its diff.

#include "handling/connData.h"
#include "scripting/parserLib.h"
#include "scripting/scriptLib.h"
#include "scripting/symbols.h"
#include "templatesFixture.h"
#include "util/encodings.h"
#include "util/textOps.h"
#include "vfs/file.h"

#include <regex>

namespace kiv {
namespace {

// The commands that read the request and the folder's path stand in with fixed answers through
// aliases, which win over commands: the page then depends on the template and the symbols alone.
const char* const standIns = "[special:alias]\n"
                             "get=switch|$1|;|url|{:[url?$2&$3&$4]:}|1\n"
                             "breadcrumbs=dequote|{.replace|%bread-url%|/docs/|%bread-name%|docs|$1.}\n";

// Whole days with the time as a fraction of a day, so .5 is noon. Each item gets it for both of
// its dates.
constexpr double fixedTime = 46000.5; // 2025-12-09 12:00

// Builds a small folder over the real default template and plays the part of the page builders:
// listingPage() makes the folder page and generatedPage() the others, both through expand(). A
// test changes page, conn, md or the settings first and asks for a page afterwards.
class TdefaultTemplateTest : public TtemplatesTest {
protected:
    void SetUp() override {
        TtemplatesTest::SetUp();
        // Numbered system icons and a new mark that depends on the clock could make the page
        // differ between runs, so both are off.
        settings().useSystemIcons = false;
        settings().filesStayFlaggedForMinutes = 0;
        folderPosition = rootNode()->addChild(createFile(dir));
        // The directory's own name must not show: as docs, the folder has URLs under /docs/, the
        // same path the breadcrumbs alias uses.
        folderPosition->file().setName("docs");
        folderPosition->file().comment = "Shared <i>papers</i>";
        stamp(folderPosition->file());
        addFile("report.pdf", 3000, "Quarterly <b>figures</b>");
        addFile("notes & <draft>.txt", 12, "");
        addFile("locked.bin", 1, ""); // the user may not access it
        stamp(folderPosition->addChild(createVirtualFolder("photos"))->file());
        auto link = createLink("site");
        link->resource = "http://example.com/";
        stamp(folderPosition->addChild(std::move(link))->file());
        // page itself holds only the aliases; its sections come from the main template behind it.
        // A test can therefore swap the aliases with page->setText(), and md.tpl stays valid
        // because the object is the same.
        page = std::make_unique<Ttpl>(standIns, mainTemplate());
        md.connData = &conn;
        md.tpl = page.get();
        md.folder = &folder();
        md.archiveAvailable = true;
    }

    Tfile& folder() const { return folderPosition->file(); }

    static void stamp(Tfile& node) {
        node.addedTime = fixedTime;
        node.modifiedTime = fixedTime;
    }
    void addFile(const std::string& name, std::int64_t size, const std::string& comment) {
        Tfile& f = folderPosition->addChild(createFile(path(name)))->file();
        f.size = size;
        f.comment = comment;
        f.downloads = 3;
        stamp(f);
    }

    // The symbols every page builder supplies; fixed clocks keep the pages comparable.
    TsymbolTable baseSymbols() const {
        return {{"%timestamp%", "09/12/2025 12:00:00"}, {"%uptime%", "01:02:03"}};
    }

    // md.table keeps the given symbols until the next call replaces them. runMacros must also
    // report success, which it does not for an unmatched marker.
    std::string expand(std::string text, TsymbolTable table, bool removeQuotes = true) {
        md.table = std::move(table);
        EXPECT_TRUE(runMacros(text, md, removeQuotes)) << text.substr(0, 200);
        return text;
    }

    // The listing page as the folder-page builder makes it: one row per item from the item's
    // section, expanded with the item in the context and its URLs supplied, then the main
    // section after the list.
    std::string listingPage() {
        std::string list;
        int files = 0, folders = 0, links = 0;
        for (const auto& child : folderPosition->children()) {
            Tfile& item = child->file();
            const char* type = item.isLink() ? "link" : item.isFolder() ? "folder" : "file";
            (item.isLink() ? links : item.isFolder() ? folders : files)++;
            TsymbolTable table = baseSymbols();
            // A pipe or marker in a URL would be read as macro syntax inside the row, so the URLs
            // go in quoted where needed. The relative folder is empty because each item lies
            // directly in the folder.
            table.insert(table.end(),
                         {{"%item-url%", quoteIfNeeded(item.relativeURL(true))},
                          {"%item-full-url%", quoteIfNeeded("http://host" + item.url(true))},
                          {"%protected%", item.name == "locked.bin" ? page->sectionText("protected") : ""},
                          {"%item-type%", type},
                          {"%item-folder%", item.folderPath()},
                          {"%item-relative-folder%", ""}});
            md.item = &item;
            // The quotes stay on here because the row is expanded a second time as part of %list%.
            // Taken off now, a name such as {.x.} would be a live macro in that second pass; the
            // main section's expansion removes them at the end.
            list += expand(page->sectionText(type), std::move(table), false);
        }
        // Without this the item symbols in the main section would still answer for the last row.
        md.item = nullptr;
        md.afterTheList = true;
        TsymbolTable table = baseSymbols();
        // The totals are written out by hand from the sizes in SetUp: 3000 + 12 + 1 is 3013 bytes,
        // 2.94 KB, or 2 whole KB. Change a size there and these must follow. The counts come from
        // the loop: 3 files, 1 folder and 1 link make 5.
        table.insert(table.end(), {{"%list%", list},
                                   {"%number%", std::to_string(files + folders + links)},
                                   {"%number-files%", std::to_string(files)},
                                   {"%number-folders%", std::to_string(folders)},
                                   {"%number-links%", std::to_string(links)},
                                   {"%total-size%", "2.94 KB"},
                                   {"%total-bytes%", "3013"},
                                   {"%total-kbytes%", "2"}});
        std::string text = expand(page->sectionText(""), std::move(table));
        // %build-time% is not in the table, so it survives the expansion and is filled in last,
        // with a fixed value for the golden copy.
        return replacePairs(text, {{"%build-time%", "0.001"}});
    }

    // A generated page as the page builder makes it: error bodies inside "error-page".
    std::string generatedPage(const std::string& section, TsymbolTable extra = {}) {
        std::string text = page->sectionText(section);
        // The body goes into %content% before anything is expanded, so frame and body are expanded
        // together with the same symbols. Sections not named here are expanded as they are.
        if (section == "not found" || section == "overload" || section == "max contemp downloads" ||
            section == "unauthorized" || section == "deny" || section == "ban")
            text = replacePairs(page->sectionText("error-page"), {{"%content%", text}});
        TsymbolTable table = baseSymbols();
        table.insert(table.end(), extra.begin(), extra.end());
        return expand(text, std::move(table));
    }

    // What must never reach a browser: macro errors, unexpanded symbols, markers.
    static void expectFullyExpanded(const std::string& html, const std::string& what) {
        EXPECT_EQ(html.find("macro error"), std::string::npos) << what << "\n" << html;
        std::smatch left;
        // A letter or underscore must follow the percent sign, so 100% or %20 in the page does not
        // count as a symbol, while %user% does.
        EXPECT_FALSE(std::regex_search(html, left, std::regex("%[A-Za-z_][A-Za-z0-9_-]*%")))
            << what << ": " << left.str();
        for (const char* marker : {"{.", ".}", "{:", ":}"})
            EXPECT_EQ(html.find(marker), std::string::npos) << what << ": " << marker;
    }

    TtreeNode* folderPosition = nullptr;
    std::unique_ptr<Ttpl> page;
    TconnData conn;
    TmacroData md;
};

TEST_F(TdefaultTemplateTest, DefinesEverySectionAndString) {
    Ttpl& tpl = *mainTemplate();
    for (const char* name : {"",
                             "style.css",
                             "style.menu.css",
                             "file",
                             "folder",
                             "link",
                             "error-page",
                             "not found",
                             "overload",
                             "max contemp downloads",
                             "unauthorized",
                             "deny",
                             "ban",
                             "upload",
                             "upload-file",
                             "upload-results",
                             "upload-success",
                             "upload-failed",
                             "upload+progress",
                             "progress",
                             "progress-nofiles",
                             "progress-upload-file",
                             "progress-download-file"})
        EXPECT_NE(tpl.findSection(name), nullptr) << name;
    for (const char* name : {"style.css", "style.menu.css"})
        EXPECT_TRUE(tpl.findSection(name)->noLog) << name;
    // Sections that only serve symbols are not pages of their own.
    for (const char* name :
         {"up", "loggedin", "login-link", "folder-comment", "newfile", "protected", "comment", "archive"})
        EXPECT_TRUE(tpl.findSection(name)->isPrivate) << name;
    // An empty answer counts as missing. Two of these, max s dl msg and retry later, are also the
    // texts GeneratedPagesExpandCompletely looks for; were they empty, find() would succeed on any
    // page and prove nothing.
    for (const char* key : {"menu", "max s dl msg", "retry later", "progress advice", "item folder"})
        EXPECT_FALSE(tpl.stringFor(key).empty()) << key;
}

TEST_F(TdefaultTemplateTest, StyleSheetsPassTheMacroEngineUntouched) {
    for (const char* name : {"style.css", "style.menu.css"}) {
        // A brace followed by a dot or colon would be read as a marker, and a known name between
        // percent signs as a symbol, so equality is checked after a full expansion.
        const std::string& css = mainTemplate()->sectionText(name);
        EXPECT_EQ(generatedPage(name), css) << name;
    }
}

TEST_F(TdefaultTemplateTest, ListingPageMatchesTheGoldenCopy) {
    const std::string html = listingPage();
    expectFullyExpanded(html, "listing");
    EXPECT_NE(html.find("notes &amp; &lt;draft&gt;.txt"), std::string::npos) << "names are shown as text";

    const std::string golden = std::string(KIV_FIXTURES) + "/templates/defaultListing.html";
    // Any value of the variable counts, even an empty one. The copy is written before the
    // comparison, which then compares the page with itself, so only the diff tells whether the new
    // page is right.
    if (std::getenv("KIV_UPDATE_FIXTURES")) saveFile(golden, html);
    EXPECT_EQ(html, read(golden)) << "after a deliberate change, rerun with KIV_UPDATE_FIXTURES=1";
}

TEST_F(TdefaultTemplateTest, WarnsOnlyWhenMacrosAreNotRun) {
    const char* warning =
        "<h1 style=\"color:#b00020;font:bold 1.4em sans-serif\">WARNING: this template is only "
        "to be used with KIV 2.3 (and macros enabled)</h1>";
    EXPECT_EQ(listingPage().find(warning), std::string::npos);
    settings().enableMacros = false;
    // Aliases do nothing while macros are off, so the main template is used directly; only symbols
    // are replaced, and nothing takes the warning out.
    const std::string page = expand(mainTemplate()->sectionText(""), {});
    const std::size_t at = page.find(warning);
    // Must stop here: with npos, rfind below would search the whole page and could find an
    // unrelated comment end.
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(page.rfind("-->", at), std::string::npos) << "the comment before it is closed, so it shows";
}

TEST_F(TdefaultTemplateTest, SearchResultsShowWhereEachItemIs) {
    conn.urlVars.add("search", "<re>");
    conn.urlVars.add("sort", "s");
    const std::string html = listingPage();
    expectFullyExpanded(html, "search");
    EXPECT_NE(html.find("value=\"&lt;re&gt;\""), std::string::npos) << "the search text is shown as text";
    EXPECT_NE(html.find("<div class=\"in-folder\">In <a href=\"/docs/\">docs/</a></div>"), std::string::npos);
    EXPECT_NE(html.find("&larr; Back"), std::string::npos);
    EXPECT_EQ(html.find("&uarr; Up"), std::string::npos) << "search results lead back, not up";
    // The link text comes from the get alias: with sort=s as $2, rev=1 as $3 and no $4, its url
    // case gives [url?sort=s&rev=1&], so the trailing & is expected.
    EXPECT_NE(
        html.find(
            "<a class=\"sort active\" href=\"[url?sort=s&rev=1&]\">Size<span aria-hidden=\"true\"> &#9650;"),
        std::string::npos)
        << "the sorted column is marked and its link reverses the order";
}

TEST_F(TdefaultTemplateTest, ListingShowsTheControlsOnlyToThoseAllowed) {
    // The final 1 of the get alias is its default answer. Turned into nothing, every question
    // except url is answered with an empty text, which counts as false.
    page->setText(replacePairs(standIns, {{"|1\n", "|\n"}})); // every permission refused
    md.archiveAvailable = false;
    const std::string html = listingPage();
    expectFullyExpanded(html, "refused");
    for (const char* absent : {"name=\"action\"", "~folder.tar", "~upload"})
        EXPECT_EQ(html.find(absent), std::string::npos) << absent;
    EXPECT_NE(html.find("<table class=\"files no-select\""), std::string::npos) << "no selection column";
}

// A folder whose tree holds archivable items may still have nothing to archive for this visitor
// (empty, or every item refused): without deletion the page then offers no selection at all.
TEST_F(TdefaultTemplateTest, NothingToArchiveAndNoDeletionMeansNoSelection) {
    // This adds one case before the default: can delete gets an empty answer, and the other
    // questions still get 1. With archiveAvailable false as well, neither use of a selection is
    // left.
    page->setText(replacePairs(standIns, {{"|1\n", "|can delete||1\n"}}));
    md.archiveAvailable = false;
    const std::string html = listingPage();
    expectFullyExpanded(html, "nothing to archive");
    EXPECT_EQ(html.find("id=\"select-all\""), std::string::npos);
    EXPECT_NE(html.find("<table class=\"files no-select\""), std::string::npos) << "no selection column";
}

TEST_F(TdefaultTemplateTest, GeneratedPagesExpandCompletely) {
    std::string uploadFiles;
    for (int i = 1; i <= 10; ++i)
        uploadFiles += replacePairs(page->sectionText("upload-file"), {{"%idx%", std::to_string(i)}});
    // These rows are filled by plain replacement and not yet expanded; they go in as
    // %uploaded-files%, so their macros run together with the page's.
    const std::string uploaded =
        replacePairs(page->sectionText("upload-success"), {{"%item-name%", "a.txt"},
                                                           {"%item-name-raw%", "a.txt"},
                                                           {"%item-url%", "a.txt"},
                                                           {"%item-size%", "1 KB"},
                                                           {"%speed%", "5"},
                                                           {"%idx%", "1"}}) +
        replacePairs(page->sectionText("upload-failed"),
                     {{"%item-name%", "b.md5"}, {"%reason%", "File name or extension forbidden"}});
    // The numbers agree with each other: 1000 of 4000 bytes is 25%, 4000 bytes is 3.91 KB, and the
    // 3000 left at 1.5 KB a second take about 2 seconds. The progress page is later searched for
    // the 1000.
    const std::string transfer =
        replacePairs(page->sectionText("progress-download-file"), {{"%filename%", "big.iso"},
                                                                   {"%perc%", "25"},
                                                                   {"%done-bytes%", "1000"},
                                                                   {"%total-bytes%", "4000"},
                                                                   {"%done%", "1000 B"},
                                                                   {"%total%", "3.91 KB"},
                                                                   {"%speed-kb%", "1.5"},
                                                                   {"%time-left%", "0:00:02"}});

    const struct {
        std::string section;
        TsymbolTable symbols;
        std::string shows;
    } pages[] = {
        {"not found", {}, "Not found"},
        {"overload", {}, page->stringFor("retry later")},
        {"max contemp downloads", {}, page->stringFor("max s dl msg")},
        {"unauthorized", {}, "Unauthorized"},
        {"deny", {{"%reason%", ""}}, "This resource is not accessible."},
        {"deny", {{"%reason%", "Too late"}}, "Too late"},
        {"ban", {{"%reason%", "Spam"}}, "Spam"},
        {"upload", {{"%upload-files%", uploadFiles}, {"%diskfree%", "1 GB"}}, "name=\"fileupload10\""},
        {"upload-results", {{"%uploaded-files%", uploaded}}, "File name or extension forbidden"},
        {"upload+progress", {}, "src=\"/~progress\""},
        {"progress", {{"%progress-files%", transfer}}, "value=\"1000\""},
        {"progress", {{"%progress-files%", page->sectionText("progress-nofiles")}}, "No file exchange"},
    };
    for (const auto& p : pages) {
        const std::string html = generatedPage(p.section, p.symbols);
        expectFullyExpanded(html, p.section);
        EXPECT_NE(html.find(p.shows), std::string::npos) << p.section << " should show " << p.shows;
    }
}

TEST_F(TdefaultTemplateTest, UploadBySomeoneLoggedInIsNotedInTheComments) {
    if (!findMacroCommand("append", 2)) GTEST_SKIP() << "the append command is not built yet";
    // The file name holds %user% on purpose. rawText() keeps it literal through the expansion,
    // while the symbol for the uploader becomes alice, so the noted line must read %user% &
    // y.txt=uploaded by alice; without it the name would start with alice.
    const std::string line =
        replacePairs(page->sectionText("upload-success"), {{"%item-name%", "x &amp; y.txt"},
                                                           {"%item-name-raw%", rawText("%user% & y.txt")},
                                                           {"%item-url%", "x%20%26%20y.txt"},
                                                           {"%item-size%", "1 KB"},
                                                           {"%speed%", "5"}});
    expand(line, {{"%user%", "alice"}});
    EXPECT_EQ(read(path("kiv.comments.txt")), "%user% & y.txt=uploaded by alice\n");
    // Same row with an empty user: an unchanged file proves that nothing was appended, since a
    // second note would add to it.
    expand(line, {{"%user%", ""}});
    EXPECT_EQ(read(path("kiv.comments.txt")), "%user% & y.txt=uploaded by alice\n")
        << "anonymous uploads note nothing";
}

} // namespace
} // namespace kiv
