/*
 * Checks a tool that keeps a script in a file of the options folder: running it on request, with
 * the length of the result, and running it again only once the file has been saved anew.
 */
#include "eventsFixture.h"
#include "scripting/runScriptTool.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

class RunScriptTool : public TeventsTest {};

TEST_F(RunScriptTool, RunsTheMainSectionWithItsOwnSectionsAndMeasuresTheResult) {
    TrunScriptTool tool(dir);
    EXPECT_EQ(tool.path(), path("kiv script.tmp"));
    ASSERT_TRUE(tool.prepare());
    TscriptRun empty = tool.run();
    EXPECT_EQ(empty.output, "");
    EXPECT_EQ(empty.length, 0u);

    // The called section gives four characters, then come the dash and the sum 3: six characters
    // in seven bytes.
    put("kiv script.tmp", "{.$part.}-{.add|1|2.}\n[part]\ncaf\xc3\xa9\n", 0);
    TscriptRun run = tool.run();
    EXPECT_EQ(run.output, "caf\xc3\xa9-3");
    EXPECT_EQ(run.length, 6u); // characters, not bytes
    EXPECT_EQ(sizeLabelText("Size: 0", *run.length), "Size: 6");
    EXPECT_EQ(sizeLabelText("Size", 2), "Size: 2");
}

TEST_F(RunScriptTool, AutoRunFollowsSavesOnly) {
    put("kiv script.tmp", "old", 60);
    TrunScriptTool tool(dir);
    ASSERT_TRUE(tool.prepare());
    EXPECT_EQ(loadFile(tool.path()), "old"); // an existing script is kept
    EXPECT_FALSE(tool.runIfSaved());

    put("kiv script.tmp", "new", 0);
    std::optional<TscriptRun> saved = tool.runIfSaved();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->output, "new");
    // The save was used up by the call before, so a second call has nothing to run.
    EXPECT_FALSE(tool.runIfSaved());
}

} // namespace
} // namespace kiv
