// The switches and the log window's placement survive a restart of the
// player: chosen in the real menu of the built plug-in, saved at Quit into
// "plugin.ini" beside it, and loaded again by the next start.
#include "PluginTestSupport.h"

#include "MenuDriver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> FileLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream file(path.c_str(), std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string IniPath(const PluginHost &host)
{
    return host.Folder() + "plugin.ini";
}

int StoredValue(const PluginHost &host, const char *key)
{
    std::string section = "Morvix, " + host.PluginName();
    return (int)GetPrivateProfileIntA(section.c_str(), key, -12345, IniPath(host).c_str());
}

// Starts a second player on a copy of the first one's profile, as the
// same plug-in file in another folder would find it at the next start.
bool CopyProfile(const PluginHost &from, const PluginHost &to)
{
    return CopyFileA(IniPath(from).c_str(), IniPath(to).c_str(), FALSE) != 0;
}

TEST(SettingsPersistence, TheFirstQuitWritesTheSectionWithAllSeventyOneKeys)
{
    PluginHost host("in_Demo.dll");
    ASSERT_TRUE(Started(host));
    host.Quit();
    std::vector<std::string> lines = FileLines(IniPath(host));
    ASSERT_EQ(lines.size(), 72u);
    EXPECT_EQ(lines[0], "[Morvix, in_Demo.dll]");
    EXPECT_EQ(lines[1], "bLogInput_Config=1");
    EXPECT_EQ(lines[13], "bLogInput_GetLength=0");
    EXPECT_EQ(lines[42], "iShowCmd=1");
    // Centred on the 1024 x 768 display of the tests.
    EXPECT_EQ(lines[45], "xNormalPosition=282");
    EXPECT_EQ(lines[46], "yNormalPosition=229");
    EXPECT_EQ(lines[48], "cyNormalPosition=310");
    // The Export calls' switches after them, in the order of their menu.
    EXPECT_EQ(lines[49], "bLogExport_winampGetExtendedFileInfo=0");
    EXPECT_EQ(lines[58], "bLogExport_winampGetExtendedRead_getData=0");
    EXPECT_EQ(lines[63], "bLogExport_winampUninstallPlugin=1");
    // The prefix's switches, off.
    EXPECT_EQ(lines[64], "bShowThread=0");
    EXPECT_EQ(lines[65], "bShowMilliseconds=0");
    // The Message group's switches, on.
    EXPECT_EQ(lines[66], "bLogMessage_EndOfTrack=1");
    EXPECT_EQ(lines[67], "bLogMessage_Ipc=1");
    EXPECT_EQ(lines[68], "bLogMessage_Other=1");
    // The log window's time since Play, "Show nesting" and the filter after
    // them, off.
    EXPECT_EQ(lines[69], "bShowSincePlay=0");
    EXPECT_EQ(lines[70], "bShowNesting=0");
    EXPECT_EQ(lines[71], "sFilter=");
}

TEST(SettingsPersistence, ASwitchChosenInTheMenuAndAMovedWindowSurviveARestart)
{
    PluginHost first("in_Demo.dll");
    ASSERT_TRUE(Started(first));
    HWND window = first.LogWindow();
    ASSERT_NE(window, nullptr);
    SetWindowPos(window, nullptr, 100, 90, 500, 350, SWP_NOZORDER | SWP_NOACTIVATE);
    // "Input" is the first group, "Play" its eighth item.
    ASSERT_TRUE(testhost::ChooseMenuItem(window, POINT{ 300, 200 }, 0, 7));

    size_t before = first.LogLines().size();
    static char track[] = "C:\\Music\\a.scr";
    first.Module()->Play(track);
    EXPECT_EQ(first.LogLines().size(), before) << "Play no longer writes its record";
    first.Quit();
    EXPECT_EQ(StoredValue(first, "bLogInput_Play"), 0);
    EXPECT_EQ(StoredValue(first, "bLogInput_Stop"), 1);
    EXPECT_EQ(StoredValue(first, "xNormalPosition"), 100);
    EXPECT_EQ(StoredValue(first, "cxNormalPosition"), 500);

    PluginHost second("in_Demo.dll");
    ASSERT_TRUE(CopyProfile(first, second));
    ASSERT_TRUE(Started(second));
    RECT rect = {};
    GetWindowRect(second.LogWindow(), &rect);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 90);
    EXPECT_EQ(rect.right - rect.left, 500);
    EXPECT_EQ(rect.bottom - rect.top, 350);
    before = second.LogLines().size();
    second.Module()->Play(track);
    second.Module()->Stop();
    EXPECT_EQ(LinesFrom(second.LogLines(), before), (std::vector<std::string>{ "Input::Stop()", " " }));
}

TEST(SettingsPersistence, AWindowClosedMinimisedReopensMinimised)
{
    PluginHost first("in_Demo.dll");
    ASSERT_TRUE(Started(first));
    ShowWindow(first.LogWindow(), SW_MINIMIZE);
    first.Quit();
    EXPECT_EQ(StoredValue(first, "iShowCmd"), SW_SHOWMINIMIZED);

    PluginHost second("in_Demo.dll");
    ASSERT_TRUE(CopyProfile(first, second));
    ASSERT_TRUE(Started(second));
    EXPECT_TRUE(IsIconic(second.LogWindow()));
}

// Two copies of the plug-in in one folder, each with its own slave, keep
// their own sections of the one "plugin.ini".
TEST(SettingsPersistence, TwoCopiesInOneFolderKeepTheirOwnSections)
{
    PluginHost host("in_first.dll");
    ASSERT_TRUE(Started(host));
    std::string second = host.Folder() + "in_second.dll";
    ASSERT_TRUE(CopyFileA(host.PluginPath().c_str(), second.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(host.SlavePath().c_str(), (host.Folder() + "slave_in_second.dll").c_str(), FALSE));
    WritePrivateProfileStringA("Morvix, in_second.dll", "bLogInput_Init", "0", IniPath(host).c_str());

    HMODULE plugin = LoadLibraryA(second.c_str());
    ASSERT_NE(plugin, nullptr);
    GetInModuleFunction entry =
        (GetInModuleFunction)(void *)GetProcAddress(plugin, "winampGetInModule2");
    ASSERT_NE(entry, nullptr);
    In_Module *module = entry();
    ASSERT_NE(module, nullptr);
    module->Init();
    HWND secondWindow = testhost::FindLogWindow("in_second.dll");
    ASSERT_NE(secondWindow, nullptr);
    testhost::CatchUpLogWindow(secondWindow);
    std::vector<std::string> lines = testhost::ReadListBox(secondWindow);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines.size(), 7u) << "the second copy's Init is switched off in its own section";
    module->Quit();
    FreeLibrary(plugin);
    host.Quit();

    std::string sectionsText(4096, '\0');
    DWORD length = GetPrivateProfileSectionNamesA(&sectionsText[0], (DWORD)sectionsText.size(),
                                                  IniPath(host).c_str());
    sectionsText.resize(length);
    EXPECT_NE(sectionsText.find(std::string("Morvix, in_first.dll") + '\0'), std::string::npos);
    EXPECT_NE(sectionsText.find(std::string("Morvix, in_second.dll") + '\0'), std::string::npos);
    EXPECT_EQ(StoredValue(host, "bLogInput_Init"), 1);
    EXPECT_EQ((int)GetPrivateProfileIntA("Morvix, in_second.dll", "bLogInput_Init", 7, IniPath(host).c_str()), 0);
}

} // namespace
