/*
 * Runs scripts from an events file against hand-made connections and checks both the text they
 * return and what they change. A test first writes and loads the file through the fixture's
 * events(), then raises an event by its name or section. The connection's last file stands for the
 * node being served, which the scripts' symbols describe. Later tests cover reloading, the start
 * script and creating the file for editing.
 */
#include "eventsFixture.h"
#include "handling/connData.h"
#include "scripting/scriptLib.h"
#include "scripting/tpl.h"
#include "scripting/variables.h"
#include "vfs/file.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// Sets the connection's disconnection reason, as a script refusing a request does.
std::string cmdRefuseWith(TmacroData& md, TmacroCall& call) {
    // Without a connection there is nowhere to put the reason, so the error has to leave the
    // command before the pointer is used.
    if (!md.connData) throw EmacroError(msgCannotBeUsedHere);
    md.connData->disconnectReason = call.main;
    return {};
}

const TmacroCommand eventTestCommandList[] = {{"test refuse with", 1, cmdRefuseWith}};

class EventScripts : public TeventsTest {
protected:
    void SetUp() override {
        TeventsTest::SetUp();
        // Being static, this registers the command once for the process although SetUp runs before
        // each test; the comma expression only supplies a value to initialise with.
        static const bool registered = (registerMacroCommands(eventTestCommandList), true);
        (void)registered;
    }

    // A file node in the tree below the root, the node of the connection's current reply.
    Tfile& serve(TconnData& data, const std::string& name) {
        put(name, "data");
        TtreeNode* node = vfs().root().treeNode->addChild(createFile(path(name)));
        TnodeHandle handle(&node->file());
        data.setLastFile(handle);
        return node->file();
    }
};

TEST_F(EventScripts, RequestScriptRefusesWithAReasonThroughTheHook) {
    events("[request]\n{.test refuse with|Go away.}\n");
    TconnData data;
    // The command returns empty text, so the reason left on the connection is the script's only
    // effect.
    EXPECT_EQ(runEventScript(eventRequest, &data), "");
    // The "." before "}" belongs to the closing marker.
    EXPECT_EQ(data.disconnectReason, "Go away");

    // The file has no section for this event, so the result is empty and the connection stays as
    // it was.
    TconnData other;
    EXPECT_EQ(runEventScript(eventConnected, &other), "");
    EXPECT_EQ(other.disconnectReason, "");
}

TEST_F(EventScripts, ConnectionScriptsSeeTheEventTheServedNodeAndTheirSymbols) {
    events("[download]\n%event%: %item-name% in %folder%\n"
           "[archive name]\n%archive-name% as %mode%\n");
    TconnData data;
    serve(data, "a.txt");
    EXPECT_EQ(runEventScript(eventDownload, &data), "download: a.txt in /");
    EXPECT_EQ(runEventScript(eventArchiveName, &data,
                             {{"%archive-name%", "home.folder.tar"}, {"%mode%", "folder"}}),
              "home.folder.tar as folder");
}

TEST_F(EventScripts, ServerAndProgramEventsRunWithoutAConnection) {
    events("[server start]\n{.set|x|1.}%folder%\n"
           "[on macro rename]\n{.set|x|1.}%old-name% %new-name%\n");
    // A refused macro is replaced by its error text and the script goes on after it. With no node
    // to describe, %folder% stays as written.
    const std::string refused = macroErrorText("set", msgCannotBeUsedHere);
    EXPECT_EQ(runEventScript(eventServerStart), refused + "%folder%");
    // Raised by a script that serves a connection, the rename still runs without it.
    TconnData data;
    EXPECT_EQ(runEventScript(eventOnMacroRename, &data, {{"%old-name%", "/a"}, {"%new-name%", "/b"}}),
              refused + "/a /b");
}

TEST_F(EventScripts, UploadEventsSeeTheUploadedFileInsideTheTargetFolder) {
    std::filesystem::create_directory(path("share"));
    TtreeNode* folder = vfs().root().treeNode->addChild(createFile(path("share")));
    TconnData data;
    // The served node is the target folder, while uploadName and uploadDest describe the new file;
    // the item's URL is therefore the folder's /share/ followed by x.txt.
    TnodeHandle handle(&folder->file());
    data.setLastFile(handle);
    data.uploadName = "x.txt";
    data.uploadDest = path("share/x.txt");
    events("[upload completed]\n%item-url% in %folder-name%\n[upload name]\n%item-name%.bak\n");
    EXPECT_EQ(runConnectionEvent(eventUploadCompleted, &data), "/share/x.txt in share");
    EXPECT_EQ(runNamingEvent(eventUploadName, data), "x.txt.bak");
    // The upload's node was the script's own: the connection still serves the folder.
    EXPECT_EQ(data.lastFile, &folder->file());
}

TEST_F(EventScripts, NamingEventsGiveACleanName) {
    events("[download name]\n%proposed%\n");
    TconnData data;
    serve(data, "a.txt");
    // Characters such as / ? < " * | > and the control character 1 each become an underscore,
    // while tabs and line breaks are dropped and outer spaces trimmed. Colons, backslashes, inner
    // spaces and accented letters stay. In the third case six of the seven characters are
    // replaced, and a name of spaces alone ends up empty.
    struct Tcase {
        const char* proposed;
        const char* name;
    } cases[] = {
        {"a/b?.txt", "a_b_.txt"},
        {"  x\t\r\ny.txt  ", "xy.txt"},
        {"<\"*|>\x01:", "______:"},
        {"caf\xc3\xa9 \\ n.txt", "caf\xc3\xa9 \\ n.txt"},
        {"   ", ""},
    };
    for (const Tcase& c : cases)
        EXPECT_EQ(runNamingEvent(eventDownloadName, data, {{"%proposed%", c.proposed}}), c.name)
            << c.proposed;
}

TEST_F(EventScripts, ChangedFileIsReloadedAndADeletedOneKeepsTheScripts) {
    events("[x]\none\n[blank]\n   \n");
    EXPECT_EQ(runEvent("x"), "one");
    EXPECT_EQ(runEvent("blank"), "");
    EXPECT_EQ(runEvent("missing"), "");

    put("kiv.events", "[x]\ntwo\n", 0);
    checkEvents();
    EXPECT_EQ(runEvent("x"), "two");

    std::filesystem::remove(path("kiv.events"));
    checkEvents();
    EXPECT_EQ(runEvent("x"), "two");
}

TEST_F(EventScripts, StartLoadsTheFileAndRunsItsScript) {
    // The # in the script makes the variable a global one; it is read back below without that
    // prefix.
    put("kiv.events", "[start]\n{.set|#started|%event%.}\n");
    startEventScripts();
    EXPECT_EQ(globalVars().get("started"), "start");
    // Global variables outlive the test, so the value is emptied for the tests after it.
    globalVars().set("started", "");
}

TEST_F(EventScripts, EditingCreatesTheFileWithAHelpLineOnlyWhenMissing) {
    const std::string file = eventsFileForEditing();
    EXPECT_EQ(file, eventsFilePath());
    EXPECT_EQ(loadFile(file), eventsHelpLine());
    EXPECT_NE(eventsHelpLine().find(eventsHelpAddress()), std::string::npos);
    // The help line is in the unused main section: it is no script.
    checkEvents();
    EXPECT_EQ(eventsTemplate().sectionNames(), std::vector<std::string>{""});

    put("kiv.events", "[start]\nmine\n", 0);
    EXPECT_EQ(eventsFileForEditing(), file);
    EXPECT_EQ(loadFile(file), "[start]\nmine\n");
}

} // namespace
} // namespace kiv
