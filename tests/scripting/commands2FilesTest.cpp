// Files and folders from macros, over a temporary program folder and a small VFS.

#include "commands2Fixture.h"
#include "scripting/eventHooks.h"
#include "platform/httpClient.h"
#include "scripting/variables.h"

namespace kiv {
namespace {

using Files = Commands2Test;

TEST_F(Files, LoadRunsMacrosOnlyOfFilesNamedWithoutAPath) {
    write("notes.txt", "{.add|1|2.}");
    // The plain name gives the computed result, while the full path below gives the same file's
    // text unchanged.
    EXPECT_EQ(run("{.load|notes.txt.}"), "3");
    EXPECT_EQ(run("{.load|" + folder + "/notes.txt.}"), "{.add|1|2.}");
    // A VFS path is read from the disk file it maps to, shown as text too.
    write("vfile.txt", "{.add|1|2.}");
    EXPECT_EQ(run("{.load|/v/vfile.txt.}"), "{.add|1|2.}");
    EXPECT_EQ(run("{.load|/v/missing.txt.}"), "");
}

TEST_F(Files, LoadReadsTheRangeAsked) {
    const struct {
        const char* macro;
        const char* expected;
    } cases[] = {
        {"{.load|vfile.txt|from=2|size=3.}", "234"}, {"{.load|vfile.txt|from=2|to=4.}", "234"},
        {"{.load|vfile.txt|from=-5|size=2.}", "01"}, {"{.load|vfile.txt|from=8.}", "89"},
        {"{.load|vfile.txt|size=0.}", ""},           {"{.load|vfile.txt|from=20.}", ""},
    };
    // The file holds the digits 0 to 9. The end given by to is included, so from=2 and to=4 give
    // "234"; a negative start counts as 0, and a start past the end gives nothing.
    for (const auto& c : cases)
        EXPECT_EQ(run(c.macro), c.expected) << c.macro;
}

TEST_F(Files, LoadIntoAVariable) {
    // The variable may be named by position or with var=. The macro itself then expands to
    // nothing, so the bracket comes first in the output.
    EXPECT_EQ(run("{.load|vfile.txt|v.}[{.^v.}]"), "[0123456789]");
    EXPECT_EQ(run("{.load|vfile.txt|var=w|from=5.}[{.^w.}]"), "[56789]");
}

TEST_F(Files, SaveThenAppend) {
    // A single space is the macro's sign of success and an empty result its sign of failure; the
    // tests below rely on this difference.
    EXPECT_EQ(run("{.save|a.txt|x.}"), " ");
    EXPECT_EQ(run("{.append|a.txt|y.}"), " ");
    EXPECT_EQ(read("a.txt"), "xy");
    // Into a VFS folder: the folder part maps to its disk folder.
    EXPECT_EQ(run("{.save|/shared/new.txt|n.}"), " ");
    EXPECT_EQ(read("shared/new.txt"), "n");
    EXPECT_EQ(run("{.set|x|from var.}{.save|b.txt|var=x.}"), " ");
    EXPECT_EQ(read("b.txt"), "from var");
    // An unknown variable fails before the file is opened, so no empty file is left behind.
    EXPECT_EQ(run("{.save|c.txt|var=nosuch.}"), "");
    EXPECT_FALSE(exists("c.txt"));
    // A virtual folder has no disk folder to write into.
    EXPECT_EQ(run("{.save|/v/x.txt|n.}"), "");
}

TEST_F(Files, EncodedTablesRoundTrip) {
    run("{.set table|t|a=one\r\ntwo.}{.set table|t|b=back\\slash\\n.}{.set table|t|c=plain.}");
    EXPECT_EQ(run("{.save|t.txt|var=t.}"), " ");
    // A line break inside a value is written as backslash and n, and a real backslash is doubled.
    // This keeps the break in a apart from the literal backslash and n in b.
    EXPECT_EQ(read("t.txt"),
              "this is an encoded table\r\na=one\\ntwo\r\nb=back\\\\slash\\\\n\r\nc=plain\r\n");
    // Emptied first, so that the values read below can only come from the file.
    run("{.set|t|.}");
    EXPECT_EQ(run("{.load|t.txt|var=t.}"), "");
    EXPECT_EQ(run("{.from table|t|a.}"), "one\r\ntwo");
    EXPECT_EQ(run("{.from table|t|b.}"), "back\\slash\\n");
    EXPECT_EQ(run("{.from table|t|c.}"), "plain");
    EXPECT_EQ(var("t"), "a=one\r\ntwo\r\nb=back\\slash\\n\r\nc=plain");

    // A table without line breaks is saved as its text.
    run("{.set table|s|k=v.}{.save|s.txt|var=s.}");
    EXPECT_EQ(read("s.txt"), "k=v");
}

TEST(EncodedTable, DecodingCountsBackslashes) {
    // A pair of backslashes is taken first. In a, two backslashes and n give one backslash and a
    // plain n; in b, the third backslash joins the n and gives a line break. In c, a backslash
    // before another letter stays.
    const auto entries = decodeTableEntries("a=\\\\n\r\nb=\\\\\\n\r\nc=x\\y\r\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "a=\\n");
    EXPECT_EQ(entries[1], "b=\\\r\n");
    EXPECT_EQ(entries[2], "c=x\\y");
}

TEST_F(Files, DeleteOutrightOrToTheTrash) {
    std::filesystem::create_directories(folder + "/gone/deep");
    write("gone/deep/f.txt", "f");
    EXPECT_EQ(run("{.delete|gone|bin=0.}"), " ");
    EXPECT_FALSE(exists("gone"));
    EXPECT_EQ(run("{.delete|gone|bin=0.}"), "");
    // An empty name must fail and not stand for the program folder itself; the next check shows
    // that its content is still there.
    EXPECT_EQ(run("{.delete|.}"), "");
    EXPECT_TRUE(exists("shared"));

    const char* oldData = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the text that getenv points to.
    const std::string saved = oldData ? oldData : "";
    // The trash folder lies under this directory, so the test's file does not land in the real
    // trash of the user.
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    write("trashme.txt", "t");
    EXPECT_EQ(run("{.delete|trashme.txt.}"), " ");
    EXPECT_FALSE(exists("trashme.txt"));
    EXPECT_TRUE(exists("data/Trash/files/trashme.txt"));
    // Through the VFS: the disk file of the node goes.
    EXPECT_EQ(run("{.delete|/shared/top.txt|bin=0.}"), " ");
    EXPECT_FALSE(exists("shared/top.txt"));
    // A variable that was not set is removed again, since an empty one is not the same as none.
    if (oldData)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(Files, RenameRaisesItsEventOnceUnlessRecursive) {
    // The hooks below refer to locals of this test, so the earlier one is put back at the end.
    const auto savedHook = eventHooks().run;
    std::vector<std::string> seen;
    eventHooks().run = [&](std::string_view name, TconnData*, const TeventSymbols& symbols) {
        seen.push_back(std::string(name) + ":" + symbols.at(0).second + ">" + symbols.at(1).second);
        // The script of the event renames on.
        std::string inner = "{.rename|b.txt|c.txt.}";
        // The event comes after the file has its new name, so b.txt exists and can be renamed on.
        // This inner rename does not ask for recursion and raises no event of its own.
        runMacros(inner, md, true);
        return std::string();
    };
    write("a.txt", "a");
    EXPECT_EQ(run("{.rename|a.txt|b.txt.}"), " ");
    EXPECT_TRUE(exists("c.txt"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "on macro rename:" + folder + "/a.txt>" + folder + "/b.txt");

    seen.clear();
    std::filesystem::rename(folder + "/c.txt", folder + "/a.txt");
    EXPECT_EQ(run("{.rename|a.txt|b.txt|recursive=1.}"), " ");
    EXPECT_EQ(seen.size(), 2u); // the inner rename raised it again; its own inner one failed
    EXPECT_EQ(run("{.rename|nothing.txt|x.txt.}"), "");

    // Renaming back and forth, each time asking for the event again, ends.
    int depth = 0;
    eventHooks().run = [&](std::string_view, TconnData*, const TeventSymbols& symbols) {
        ++depth;
        // Swaps the two paths, so each event undoes the rename that raised it and asks for the
        // next event.
        std::string back = "{.rename|" + symbols.at(1).second + "|" + symbols.at(0).second + "|recursive=1.}";
        runMacros(back, md, true);
        return std::string();
    };
    EXPECT_EQ(run("{.rename|c.txt|a.txt|recursive=1.}"), " ");
    // Without a limit on nesting this would go on until the stack ran out; it stops after 32
    // events.
    EXPECT_EQ(depth, 32);
    eventHooks().run = savedHook;
}

TEST_F(Files, MoveCopyMkdirChdir) {
    write("m.txt", "m");
    // The target folder does not exist yet, so the copy has to create it.
    EXPECT_EQ(run("{.copy|m.txt|copies/m2.txt.}"), " ");
    EXPECT_EQ(read("copies/m2.txt"), "m");
    // Here the target is an existing folder, so the file moves into it and keeps its name.
    EXPECT_EQ(run("{.move|m.txt|copies.}"), " ");
    EXPECT_FALSE(exists("m.txt"));
    EXPECT_TRUE(exists("copies/m.txt"));
    EXPECT_EQ(run("{.move|none.txt|copies.}"), "");

    EXPECT_EQ(run("{.mkdir|made/deeper.}"), " ");
    // A folder that is already there counts as failure, unlike the first call.
    EXPECT_EQ(run("{.mkdir|made/deeper.}"), "");
    EXPECT_EQ(run("{.mkdir|/shared/viaVfs.}"), " ");
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/shared/viaVfs"));

    EXPECT_EQ(run("{.chdir|copies.}"), " ");
    EXPECT_EQ(currentDirectory(), folder + "/copies");
    EXPECT_EQ(run("%cwd%"), folder + "/copies");
    // The file is found relative to the new current directory, and the failed chdir adds nothing
    // to the output and leaves the directory as it was.
    EXPECT_EQ(run("{.is file|m2.txt.}{.chdir|nowhere.}"), "1");
    EXPECT_EQ(currentDirectory(), folder + "/copies");
    // Relative names of load and save stay in the program folder.
    EXPECT_EQ(run("{.load|vfile.txt|size=1.}"), "0");
}

TEST_F(Files, Questions) {
    const std::string md5Abc = "900150983CD24FB0D6963F7D28E17F72";
    write("abc.txt", "abc");
    const struct {
        std::string macro;
        std::string expected;
    } cases[] = {
        {"{.dir|shared.}", "sub|top.txt"},
        {"{.dir|shared/*.txt|separator=, .}", "top.txt"},
        {"{.dir|shared/none*.}", ""},
        {"{.exists|/v/vfile.txt.}", "1"},
        {"{.exists|/shared/sub/inner.txt.}", "1"},
        {"{.exists|/v/nope.}", ""},
        {"{.exists|shared/top.txt.}", "1"},
        {"{.exists|shared/*.txt.}", "1"},
        {"{.exists|shared/*.doc.}", ""},
        {"{.is file|shared.}", ""},
        {"{.is file|abc.txt.}", "1"},
        {"{.filesize|abc.txt.}", "3"},
        {"{.filesize|/v/vfile.txt.}", "10"},
        {"{.filesize|missing.}", "0"},
        {"{.filetime|shared.}", "0"},
        {"{.filename|/a/b/c.txt.}", "c.txt"},
        {"{.filepath|/a/b/c.txt.}", "/a/b/"},
        {"{.filename|c:\\x\\y.doc.}", "y.doc"},
        {"{.filepath|c:y.doc.}", "c:"},
        {"{.filename|plain.}", "plain"},
        {"{.md5 file|abc.txt.}", md5Abc},
        {"{.md5 file|missing.}", ""},
        {"{.vfs to disk|/v/vfile.txt.}", folder + "/vfile.txt"},
        {"{.vfs to disk|/shared/sub.}", folder + "/shared/sub"},
        {"{.vfs to disk|/v.}", ""},
    };
    // Missing things give a neutral answer and no error: size 0, an empty hash, an empty list.
    // Names are split at a slash, a backslash or a colon, so "c:y.doc" has the path "c:".
    for (const auto& c : cases)
        EXPECT_EQ(run(c.macro), c.expected) << c.macro;
    // stod and stoll throw when the text is not a number, so an empty answer fails the test too.
    EXPECT_GT(std::stod(run("{.filetime|abc.txt.}")), 40000.0);
    EXPECT_GT(std::stoll(run("{.disk free|/shared.}")), 0);
}

TEST_F(Files, LoadTplNeedsAConnection) {
    write("extra.tpl", "[files]\nmine\n");
    EXPECT_EQ(run("{.load tpl|extra.tpl.}"), "");
    // The macro gives empty text even on success, so the loaded template is the only proof that it
    // worked.
    ASSERT_NE(conn.loadedTpl, nullptr);
    EXPECT_EQ(conn.loadedTpl->sectionText("files"), "mine");
    md.connData = nullptr;
    EXPECT_EQ(run("{.load tpl|extra.tpl.}"), macroError("load tpl", "cannot be used here"));
}

// Addresses go through the HTTP client; tests answer for it.
struct TfakeWeb : ThttpClient {
    // Keeps a copy of each request, so a test can check the range and the head flag after the
    // call.
    std::vector<ThttpFetch> asked;
    ThttpFetchResult fetch(const ThttpFetch& rq) override {
        asked.push_back(rq);
        ThttpFetchResult r;
        r.ok = true;
        r.status = 200;
        // Macro text on purpose: if downloaded text were run, the result would be 2 and not this
        // string.
        r.body = "{.add|1|1.}";
        // Differs from the length of the body, so a size of 4242 can only have come from this
        // field.
        r.contentLength = 4242;
        return r;
    }
};

TEST_F(Files, AddressesAreFetched) {
    TfakeWeb web;
    setHttpClient(&web);
    // The fake ignores the range and sends its whole body, and that comes through uncut. The macro
    // passes the range on with the request and does not apply it a second time.
    EXPECT_EQ(run("{.load|http://127.0.0.1:9/x|from=3|size=4.}"), "{.add|1|1.}");
    ASSERT_EQ(web.asked.size(), 1u);
    EXPECT_EQ(web.asked[0].from, 3);
    EXPECT_EQ(web.asked[0].size, 4);
    EXPECT_EQ(run("{.filesize|HTTPS://127.0.0.1:9/x.}"), "4242");
    EXPECT_TRUE(web.asked.back().head);
    // The client in use is held by address, so it has to be taken out before web goes out of
    // scope.
    setHttpClient(nullptr);
}

} // namespace
} // namespace kiv
