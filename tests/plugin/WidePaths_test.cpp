// A Plugins folder named in another script, through the built DLL: the
// relay finds itself and its slave, reads and writes its section of
// "plugin.ini" (byte for byte the file it writes in any folder), opens
// its log file, and names a missing slave correctly.
#include "PluginTestSupport.h"

#include "MessageBoxWatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Universal character names, so that the source's encoding does not
// matter: characters no ANSI code page of the tests holds all of.
const char JapaneseFolder[] = u8"\u65E5\u672C \u0395\u03BB\u03BB\u03AC\u03B4\u03B1";
const char JapanesePlugin[] = u8"in_\u30C6\u30B9\u30C8.dll";

std::vector<std::string> ProfileRows(const PluginHost &host)
{
    return FileRowsAt(host.Folder() + "plugin.ini");
}

// The file a plug-in of the same name writes at its first Quit, with the
// same keys and values, in a folder of plain ASCII.
std::vector<std::string> ProfileWrittenInAPlainFolder()
{
    PluginHost host;
    if (!Started(host))
        return {};
    host.Quit();
    return ProfileRows(host);
}

TEST(WidePaths, TheSlaveLoadsAndTheProfileAndTheLogFileWork)
{
    std::vector<std::string> plain = ProfileWrittenInAPlainFolder();
    ASSERT_EQ(plain.size(), testhost::ProfileKeyCount + 1);

    PluginHost host("in_test.dll", "slave_script.dll", "in_morvix.dll", JapaneseFolder);
    ASSERT_EQ(host.SetupError(), "");
    WriteProfileText(host, "LogFile", "relay.log");
    WriteSwitch(host, "bLogInput_Init", false);
    ASSERT_TRUE(Started(host));
    EXPECT_NE(host.SlaveModule(), nullptr);
    ASSERT_NE(ScriptOf(host), nullptr);
    EXPECT_TRUE(ScriptOf(host)->initRan);
    std::vector<std::string> lines = host.LogLines();
    EXPECT_TRUE(StartsWithBanner(lines));
    EXPECT_EQ(HeaderLines(lines), std::vector<std::string>{}) << "the switch read from the profile";
    host.Quit();

    std::vector<std::string> rows = FileRowsAt(host.Folder() + "relay.log");
    ASSERT_GE(rows.size(), 1 + BannerLineCount);
    EXPECT_TRUE(IsLogStartRow(testhost::StripTimePrefix(rows[0]))) << rows[0];
    EXPECT_EQ(testhost::StripTimePrefix(rows[1]), "Morvix Winamp Plugin 2.0");
    // The profile as a plain folder has it, but for the two keys this
    // test wrote.
    std::vector<std::string> written = ProfileRows(host);
    ASSERT_EQ(written.size(), plain.size() + 1);
    EXPECT_EQ(written[0], plain[0]);
    EXPECT_EQ(written[1], "LogFile=relay.log");
    EXPECT_EQ(written[2], "bLogInput_Init=0");
    for (size_t i = 1; i < plain.size(); i++) {
        if (plain[i] != "bLogInput_Init=1") {
            EXPECT_NE(std::find(written.begin(), written.end(), plain[i]), written.end()) << plain[i];
        }
    }
}

TEST(WidePaths, APlugInNamedInAnotherScriptHasItsWindowAndSection)
{
    PluginHost host(JapanesePlugin, "slave_script.dll", "in_morvix.dll", JapaneseFolder);
    ASSERT_EQ(host.SetupError(), "");
    WriteSwitch(host, "bLogInput_Init", false);
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(testhost::WindowCaption(log), JapanesePlugin);
    EXPECT_EQ(HeaderLines(host.LogLines()), std::vector<std::string>{}) << "the switch read from the profile";
    host.Quit();
    // One section, however the file's code page spells its name.
    EXPECT_EQ(ProfileRows(host).size(), testhost::ProfileKeyCount + 1);
}

TEST(WidePaths, TheMissingSlaveIsNamedCorrectly)
{
    testhost::MessageBoxWatcher watcher("Slave plugin error");
    PluginHost host(JapanesePlugin, "", "in_morvix.dll", JapaneseFolder);
    ASSERT_EQ(host.SetupError(), "");
    EXPECT_EQ(host.Load(), nullptr);
    std::vector<testhost::SeenMessageBox> boxes = watcher.Seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string("Slave plugin could not be loaded:\n    slave_") + JapanesePlugin +
                                 "  \n\nNOTE:\tRenaming the master file also affects  \n\t"
                                 "the expected filename of the slave.");
}

} // namespace
