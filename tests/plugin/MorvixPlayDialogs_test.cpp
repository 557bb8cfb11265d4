// morvix-play's dialogs command on slaves with dialogs of their own: a
// dialog box (Config), a message box (About), one that never opens
// (InfoBox) and one that closes for nothing; directly and through the
// relay.  These put windows on the desktop, so they run one at a time.
#include "MorvixPlayTool.h"

#include <gtest/gtest.h>

#include <string>

// Each dialog comes up, its caption and controls are written, and it
// closes for Escape; an InfoBox that opens nothing is a dialog that never
// came (exit 9).
TEST(MorvixPlayDialogs, EachDialogIsWrittenAndClosed)
{
    ToolFolder folder;
    for (const std::string &plugin :
         { Built("slave_dialogs.dll"), Quoted(folder.RelayCopy("in_dialogs.dll", "slave_dialogs.dll")) }) {
        ToolRun run = folder.Run("dialogs --timeout 20 " + plugin + " " + Quoted("C:\\x.BAD"));
        EXPECT_EQ(run.exitCode, 9u) << plugin << run.errors;
        ASSERT_EQ(run.lines.size(), 3u) << plugin << run.errors;
        const std::string &config = run.lines[0];
        EXPECT_EQ(ValueOf(config, "dialog"), "config");
        EXPECT_EQ(ValueOf(config, "result"), "closed");
        EXPECT_EQ(ValueOf(config, "closed_by"), "escape");
        EXPECT_EQ(ValueOf(config, "caption"), "Misbehaving slave settings");
        std::string window = ValueOf(config, "window");
        EXPECT_NE(window.find("{\"class\":\"Static\",\"id\":100,\"text\":\"Nothing to set here\"}"), std::string::npos)
            << window;
        EXPECT_NE(window.find("{\"class\":\"Button\",\"id\":2,\"text\":\"Cancel\"}"), std::string::npos) << window;
        const std::string &about = run.lines[1];
        EXPECT_EQ(ValueOf(about, "dialog"), "about");
        EXPECT_EQ(ValueOf(about, "result"), "closed");
        EXPECT_EQ(ValueOf(about, "caption"), "About the misbehaving slave");
        EXPECT_NE(ValueOf(about, "window").find("The misbehaving test slave, for morvix-play"), std::string::npos)
            << about;
        const std::string &infoBox = run.lines[2];
        EXPECT_EQ(ValueOf(infoBox, "dialog"), "infobox");
        EXPECT_EQ(ValueOf(infoBox, "file"), "C:\\x.BAD");
        EXPECT_EQ(ValueOf(infoBox, "result"), "no-dialog");

        ToolRun json = folder.Run("dialogs --json --only about,config " + plugin);
        EXPECT_EQ(json.exitCode, 0u) << json.errors;
        ASSERT_EQ(json.lines.size(), 2u);
        EXPECT_NE(json.lines[1].find("\"window\":{\"caption\":\"About the misbehaving slave\",\"class\":\"#32770\""),
                  std::string::npos)
            << json.lines[1];
    }
    ToolRun tone = folder.Run("dialogs --only about " + Built("in_tone.dll"));
    EXPECT_EQ(tone.exitCode, 0u) << tone.errors;
}

// A dialog that closes neither for Escape nor for its close command: a
// hang that names it, long before the timeout.
TEST(MorvixPlayDialogs, ADialogThatWillNotCloseIsAHang)
{
    ToolFolder folder;
    for (const std::string &plugin :
         { Built("slave_dialoghangs.dll"), Quoted(folder.RelayCopy("in_stuck.dll", "slave_dialoghangs.dll")) }) {
        ToolRun run = folder.Run("dialogs --timeout 60 --only config " + plugin, 40000);
        EXPECT_EQ(run.exitCode, 4u) << plugin << run.errors;
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_EQ(ValueOf(run.lines[0], "dialog"), "config");
        EXPECT_EQ(ValueOf(run.lines[0], "result"), "hang");
        EXPECT_EQ(ValueOf(run.lines[0], "caption"), "Misbehaving slave settings");
        EXPECT_LT(run.ms, 30000u);
    }
}

// A Config that crashes: the crash code and the call, as for any call;
// an About that opens nothing is a dialog that never came.
TEST(MorvixPlayDialogs, ACrashOrADialogThatNeverComesHasItsCode)
{
    ToolFolder folder;
    ToolRun crashed = folder.Run("dialogs --only config " + Built("slave_configcrashes.dll"));
    EXPECT_EQ(crashed.exitCode, 5u) << crashed.errors;
    ASSERT_EQ(crashed.lines.size(), 1u);
    EXPECT_EQ(ValueOf(crashed.lines[0], "dialog"), "config");
    EXPECT_EQ(ValueOf(crashed.lines[0], "result"), "crash");
    EXPECT_EQ(ValueOf(crashed.lines[0], "call"), "Input::Config");
    EXPECT_EQ(ValueOf(crashed.lines[0], "module"), "slave_configcrashes.dll");
    ToolRun none = folder.Run("dialogs --only about " + Built("slave_configcrashes.dll"));
    EXPECT_EQ(none.exitCode, 9u) << none.errors;
    ASSERT_EQ(none.lines.size(), 1u);
    EXPECT_EQ(ValueOf(none.lines[0], "result"), "no-dialog");
}
