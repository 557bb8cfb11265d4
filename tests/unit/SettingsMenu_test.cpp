// The settings menu, driven for real: the log window is created after the
// settings are loaded, a right click is sent to it, and a watcher thread
// finds the open menu (class "#32768") and works it with the keyboard
// while the window's thread is inside the menu.
#include "SettingsMenu.h"

#include "CallTable.h"
#include "LogSwitches.h"
#include "LogWindow.h"
#include "ProfileSection.h"
#include "Settings.h"

#include "MenuDriver.h"
#include "ProfileFormat.h"

#include "ModuleState.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace testhost;

namespace {

struct ExpectedItem {
    const char *caption;
    UINT command;
};

const ExpectedItem InputItems[] = {
    { "Config", 1 }, { "About", 2 }, { "Init", 3 }, { "Quit", 4 }, { "GetFileInfo", 5 },
    { "InfoBox", 6 }, { "IsOurFile", 7 }, { "Play", 8 }, { "Pause", 9 }, { "UnPause", 10 },
    { "IsPaused", 11 }, { "Stop", 12 }, { "GetLength", 13 }, { "GetOutputTime", 14 },
    { "SetOutputTime", 15 }, { "SetVolume", 16 }, { "SetPan", 17 }, { "EQSet", 18 },
};
const ExpectedItem CoreItems[] = {
    { "SAVSAInit", 19 }, { "SAVSADeInit", 20 }, { "SAAddPCMData", 21 }, { "SAGetMode", 22 },
    { "SAAdd", 23 }, { "VSAAddPCMData", 24 }, { "VSAGetMode", 25 }, { "VSAAdd", 26 },
    { "VSASetInfo", 27 }, { "dsp_isactive", 28 }, { "dsp_dosamples", 29 }, { "SetInfo", 30 },
};
const ExpectedItem OutputItems[] = {
    { "Config", 31 }, { "About", 32 }, { "Init", 33 }, { "Quit", 34 }, { "Open", 35 },
    { "Close", 36 }, { "Write", 37 }, { "CanWrite", 38 }, { "IsPlaying", 39 }, { "Pause", 40 },
    { "SetVolume", 41 }, { "SetPan", 42 }, { "Flush", 43 }, { "GetOutputTime", 45 },
    { "GetWrittenTime", 44 },
};
const ExpectedItem ExportItems[] = {
    { "winampGetExtendedFileInfo", 46 }, { "winampGetExtendedFileInfoW", 47 },
    { "winampSetExtendedFileInfo", 48 }, { "winampSetExtendedFileInfoW", 49 },
    { "winampWriteExtendedFileInfo", 50 }, { "winampGetExtendedRead_open", 51 },
    { "winampGetExtendedRead_open_float", 52 }, { "winampGetExtendedRead_openW", 53 },
    { "winampGetExtendedRead_openW_float", 54 }, { "winampGetExtendedRead_getData", 55 },
    { "winampGetExtendedRead_setTime", 56 }, { "winampGetExtendedRead_close", 57 },
    { "winampUseUnifiedFileInfoDlg", 58 }, { "winampAddUnifiedFileInfoPane", 59 },
    { "winampUninstallPlugin", 60 },
};
const ExpectedItem MessageItems[] = {
    { "EndOfTrack", 61 }, { "Ipc", 62 }, { "Other", 63 },
};
// Whether the call of a menu command is on by default, as the profile
// format states the defaults (ProfileFormat.h).
bool DefaultOn(UINT command)
{
    for (const CallDescription &call : CallTable) {
        if (UINT(call.command) == command)
            return testhost::SwitchOnByDefault(call.key);
    }
    return true;
}

struct ItemState {
    std::string caption;
    UINT command;   // 0xFFFFFFFF for a submenu
    UINT state;     // GetMenuState by position
    HMENU submenu;
};

std::vector<ItemState> ReadMenu(HMENU menu)
{
    std::vector<ItemState> items;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        char caption[64] = {};
        GetMenuStringA(menu, i, caption, sizeof caption, MF_BYPOSITION);
        items.push_back({ caption, GetMenuItemID(menu, i), GetMenuState(menu, i, MF_BYPOSITION),
                          GetSubMenu(menu, i) });
    }
    return items;
}

bool Checked(HMENU menu, UINT command)
{
    return (GetMenuState(menu, command, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

// Every switch and every item's check mark, to show that nothing changed.
std::vector<bool> AllSwitches()
{
    std::vector<bool> switches;
    for (int call = 0; call < CallCount; call++)
        switches.push_back(SwitchOn(CallId(call)));
    return switches;
}

std::vector<bool> AllCheckMarks()
{
    std::vector<bool> marks;
    for (int call = 0; call < CallCount; call++)
        marks.push_back(Checked(SettingsMenu, CallTable[call].command));
    return marks;
}

class SettingsMenuTest : public ::testing::Test {
protected:
    // Switches, placement, profile, window and records, given back.
    KeepsModuleState keepsModuleState;
    std::string folder;
    std::string iniPath;
    // Where the cursor is put before the right click, and the different
    // point that the right click's message carries.
    POINT cursor = { 300, 200 };
    POINT messagePoint = { 650, 480 };

    void SetUp() override
    {
        folder = testhost::CreateFreshFolder();
        ASSERT_FALSE(folder.empty());
        iniPath = folder + "\\plugin.ini";
    }

    void TearDown() override
    {
        DestroyLogWindow();
        delete gProfile;
        gProfile = nullptr;
        testhost::RemoveFolder(folder);
    }

    // Loads the settings from the test's profile, then opens the window,
    // which builds the menu.
    void OpenWindow()
    {
        gProfile = new ProfileSection("Morvix, in_Demo.dll", iniPath.c_str());
        LoadSettings();
        LogWindowPlacement = { SW_SHOWNORMAL, -1, -1, 100, 100, 460, 310 };
        ASSERT_EQ(1, CreateLogWindow(GetModuleHandleA(nullptr), "in_Demo.dll"));
    }

    // Right-clicks the window while `script` works the menu from a watcher
    // thread; true when a menu opened and the script did what it set out
    // to do.
    bool RightClick(const std::function<bool(HWND)> &script)
    {
        return testhost::RightClick(LogWindowHandle, cursor, messagePoint, script);
    }

    // Chooses the item at `position` of the group's submenu with the keys.
    bool Choose(int group, HMENU submenu, int position)
    {
        EXPECT_EQ(GetSubMenu(SettingsMenu, group), submenu);
        return ChooseMenuItem(LogWindowHandle, cursor, group, position);
    }

    // Chooses the item of the group's submenu: its switch and check mark
    // flip, and nothing else changes.
    void ExpectChoiceFlipsOnly(int group, HMENU submenu, int position, UINT command, CallId call)
    {
        std::vector<bool> switches = AllSwitches();
        ASSERT_EQ(command, GetMenuItemID(submenu, position));
        ASSERT_TRUE(Choose(group, submenu, position));
        switches[call] = !switches[call];
        EXPECT_EQ(switches, AllSwitches());
        EXPECT_EQ(switches, AllCheckMarks());
    }

    // Highlights an item, then dismisses the menu with Escape: once for
    // the submenu, once for the menu.
    bool HighlightAndEscape(int group, int position)
    {
        return RightClick([&](HWND menuWindow) {
            if (!OpenGroupAndHighlight(menuWindow, group, position))
                return false;
            PostKey(menuWindow, VK_ESCAPE);
            WaitFor([] { return OpenMenuWindows().size() <= 1; });
            PostKey(menuWindow, VK_ESCAPE);
            return true;
        });
    }
};

void ExpectItems(const std::vector<ItemState> &items, const ExpectedItem *expected, size_t count)
{
    ASSERT_EQ(count, items.size());
    for (size_t i = 0; i < count; i++) {
        SCOPED_TRACE(expected[i].caption);
        EXPECT_EQ(expected[i].caption, items[i].caption);
        EXPECT_EQ(expected[i].command, items[i].command);
        EXPECT_EQ(nullptr, items[i].submenu);
    }
}

TEST_F(SettingsMenuTest, ARightClickOpensTheFiveGroupsWithTheirItems)
{
    OpenWindow();
    HMENU shown = nullptr;
    std::vector<ItemState> root, input, core, output, exports, messages;
    ASSERT_TRUE(RightClick([&](HWND menuWindow) {
        shown = (HMENU)SendMessageA(menuWindow, MenuGetHmenu, 0, 0);
        root = ReadMenu(shown);
        for (const ItemState &item : root) {
            std::vector<ItemState> items = ReadMenu(item.submenu);
            if (item.caption == "Input")
                input = items;
            else if (item.caption == "Core")
                core = items;
            else if (item.caption == "Output")
                output = items;
            else if (item.caption == "Export")
                exports = items;
            else if (item.caption == "Message")
                messages = items;
        }
        PostKey(menuWindow, VK_ESCAPE);
        return shown != nullptr;
    }));

    EXPECT_EQ(SettingsMenu, shown);
    // The groups, then the log's own items behind a separator.
    ASSERT_EQ(16u, root.size());
    const ExpectedItem logItems[] = {
        { "", 0 }, { "Show thread", 101 }, { "Show milliseconds", 102 }, { "Time since Play", 108 },
        { "Show nesting", 109 }, { "", 0 }, { "Pause\tPause", 106 }, { "Find...\tCtrl+F", 103 },
        { "Filter...\tCtrl+L", 107 }, { "Save log as...", 104 }, { "Clear log", 105 },
    };
    for (size_t i = 0; i < 11; i++) {
        const ItemState &item = root[5 + i];
        SCOPED_TRACE(i);
        EXPECT_EQ(logItems[i].caption, item.caption);
        EXPECT_EQ(item.submenu, nullptr);
        EXPECT_EQ(logItems[i].command == 0, (item.state & MF_SEPARATOR) != 0);
        if (logItems[i].command) {
            EXPECT_EQ(logItems[i].command, item.command);
            EXPECT_EQ(0u, item.state & (MF_CHECKED | MF_GRAYED | MF_DISABLED)) << "off by default";
        }
    }
    EXPECT_EQ("Input", root[0].caption);
    EXPECT_EQ("Core", root[1].caption);
    EXPECT_EQ("Output", root[2].caption);
    EXPECT_EQ("Export", root[3].caption);
    EXPECT_EQ("Message", root[4].caption);
    EXPECT_EQ(InputMenu, root[0].submenu);
    EXPECT_EQ(CoreMenu, root[1].submenu);
    EXPECT_EQ(OutputMenu, root[2].submenu);
    EXPECT_EQ(ExportMenu, root[3].submenu);
    EXPECT_EQ(MessageMenu, root[4].submenu);

    ExpectItems(input, InputItems, 18);
    ExpectItems(core, CoreItems, 12);
    ExpectItems(output, OutputItems, 15);
    ExpectItems(exports, ExportItems, 15);
    ExpectItems(messages, MessageItems, 3);

    // With no profile the check marks show the defaults; the four calls
    // that are not relayed are greyed and disabled, without a mark.
    std::vector<ItemState> all = input;
    all.insert(all.end(), core.begin(), core.end());
    all.insert(all.end(), output.begin(), output.end());
    all.insert(all.end(), exports.begin(), exports.end());
    all.insert(all.end(), messages.begin(), messages.end());
    for (const ItemState &item : all) {
        SCOPED_TRACE(item.caption + " " + std::to_string(item.command));
        bool unrelayed = item.command >= 31 && item.command <= 34;
        EXPECT_EQ(unrelayed ? (UINT)(MF_GRAYED | MF_DISABLED) : 0u, item.state & (MF_GRAYED | MF_DISABLED));
        EXPECT_EQ(!unrelayed && DefaultOn(item.command), (item.state & MF_CHECKED) != 0);
    }
}

TEST_F(SettingsMenuTest, CheckMarksShowTheLoadedSwitches)
{
    WritePrivateProfileStringA("Morvix, in_Demo.dll", "bLogInput_GetLength", "5", iniPath.c_str());
    WritePrivateProfileStringA("Morvix, in_Demo.dll", "bLogInput_Play", "0", iniPath.c_str());
    WritePrivateProfileStringA("Morvix, in_Demo.dll", "bLogOutput_GetWrittenTime", "-1", iniPath.c_str());
    OpenWindow();
    EXPECT_TRUE(Checked(InputMenu, 13));
    EXPECT_FALSE(Checked(InputMenu, 8));
    EXPECT_TRUE(Checked(OutputMenu, 44));
    for (int call = 0; call < CallCount; call++)
        EXPECT_EQ(SwitchOn(CallId(call)), Checked(SettingsMenu, CallTable[call].command)) << CallTable[call].key;
}

TEST_F(SettingsMenuTest, ChoosingInputPlayFlipsItsSwitchAndCheckMarkBothWays)
{
    OpenWindow();
    ASSERT_TRUE(SwitchOn(InputPlay));
    ASSERT_TRUE(Checked(InputMenu, 8));
    std::vector<bool> switches = AllSwitches();

    ASSERT_TRUE(Choose(0, InputMenu, 7));
    EXPECT_FALSE(SwitchOn(InputPlay));
    EXPECT_FALSE(Checked(InputMenu, 8));
    // Nothing else changed.
    switches[InputPlay] = false;
    EXPECT_EQ(switches, AllSwitches());
    EXPECT_EQ(switches, AllCheckMarks());

    ASSERT_TRUE(Choose(0, InputMenu, 7));
    EXPECT_TRUE(SwitchOn(InputPlay));
    EXPECT_TRUE(Checked(InputMenu, 8));
}

struct OutputChoiceCase {
    int position;   // in the Output submenu
    UINT command;
    CallId call;
};

TEST_F(SettingsMenuTest, TheLastTwoOutputItemsFlipTheirOwnSwitches)
{
    const OutputChoiceCase cases[] = {
        { 13, 45, OutputGetOutputTime },
        { 14, 44, OutputGetWrittenTime },
    };
    OpenWindow();
    for (const OutputChoiceCase &c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_FALSE(SwitchOn(c.call));
        ExpectChoiceFlipsOnly(2, OutputMenu, c.position, c.command, c.call);
        EXPECT_TRUE(Checked(OutputMenu, c.command));
    }
}

// The Export group: one that is off by default and one that is on.
TEST_F(SettingsMenuTest, AnExportItemFlipsItsOwnSwitch)
{
    const OutputChoiceCase cases[] = {
        { 9, 55, ExportwinampGetExtendedRead_getData },
        { 14, 60, ExportwinampUninstallPlugin },
    };
    OpenWindow();
    for (const OutputChoiceCase &c : cases) {
        SCOPED_TRACE(c.command);
        ExpectChoiceFlipsOnly(3, ExportMenu, c.position, c.command, c.call);
    }
}

// Each kind of message has its own switch, on by default.
TEST_F(SettingsMenuTest, AMessageItemFlipsItsOwnSwitch)
{
    const OutputChoiceCase cases[] = {
        { 0, 61, MessageEndOfTrack },
        { 1, 62, MessageIpc },
        { 2, 63, MessageOther },
    };
    OpenWindow();
    for (const OutputChoiceCase &c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(SwitchOn(c.call));
        ExpectChoiceFlipsOnly(4, MessageMenu, c.position, c.command, c.call);
        EXPECT_FALSE(Checked(MessageMenu, c.command));
    }
}

TEST_F(SettingsMenuTest, EscapeChangesNothing)
{
    OpenWindow();
    std::vector<bool> switches = AllSwitches();
    ASSERT_TRUE(HighlightAndEscape(0, 7));
    EXPECT_EQ(switches, AllSwitches());
    EXPECT_EQ(switches, AllCheckMarks());
}

TEST_F(SettingsMenuTest, AGreyedOutputItemCannotBeChosen)
{
    OpenWindow();
    std::vector<bool> switches = AllSwitches();
    for (int position = 0; position < 4; position++)
        EXPECT_EQ((UINT)(MF_GRAYED | MF_DISABLED), GetMenuState(OutputMenu, position, MF_BYPOSITION));
    ASSERT_TRUE(RightClick([&](HWND menuWindow) {
        if (!OpenGroupAndHighlight(menuWindow, 2, 0))
            return false;
        PostKey(menuWindow, VK_RETURN);
        // Wine closes the menu on Enter over a disabled item; a menu that
        // stays open is closed by the two Escapes.  Either way no command
        // comes back.
        PostKey(menuWindow, VK_ESCAPE);
        PostKey(menuWindow, VK_ESCAPE);
        return true;
    }));
    EXPECT_EQ(switches, AllSwitches());
    EXPECT_EQ(switches, AllCheckMarks());
}

TEST_F(SettingsMenuTest, TheMenuOpensAtTheCursorNotAtTheMessagesPoint)
{
    OpenWindow();
    RECT rect = {};
    ASSERT_TRUE(RightClick([&](HWND menuWindow) {
        GetWindowRect(menuWindow, &rect);
        PostKey(menuWindow, VK_ESCAPE);
        return true;
    }));
    EXPECT_EQ(cursor.x, rect.left);
    EXPECT_EQ(cursor.y, rect.top);
}

TEST_F(SettingsMenuTest, ASecondRightClickWhileTheMenuIsOpenOpensNoSecondMenu)
{
    OpenWindow();
    size_t menusAfterSecondClick = 0;
    bool secondClickReturned = false;
    bool openFlagMeanwhile = false;
    ASSERT_TRUE(RightClick([&](HWND menuWindow) {
        DWORD_PTR result = 0;
        secondClickReturned =
            SendMessageTimeoutA(LogWindowHandle, WM_CONTEXTMENU, (WPARAM)LogWindowHandle,
                                MAKELPARAM(cursor.x, cursor.y), SMTO_NORMAL, 10000, &result) != 0;
        menusAfterSecondClick = OpenMenuWindows().size();
        openFlagMeanwhile = SettingsMenuOpen;
        PostKey(menuWindow, VK_ESCAPE);
        // A menu closed from outside meanwhile proves nothing: again.  Its
        // window may still show while it closes, so the flag tells too (a
        // flag that is never set fails all five tries).
        return menusAfterSecondClick != 0 && openFlagMeanwhile;
    }));
    EXPECT_TRUE(secondClickReturned);
    EXPECT_EQ(1u, menusAfterSecondClick);
    EXPECT_TRUE(openFlagMeanwhile);
    EXPECT_FALSE(SettingsMenuOpen);
}

TEST_F(SettingsMenuTest, WithoutAMenuShowingItDoesNothing)
{
    // No window, no menu: nothing to track, nothing to flip.
    std::vector<bool> switches = AllSwitches();
    ShowSettingsMenu();
    EXPECT_TRUE(OpenMenuWindows().empty());
    EXPECT_EQ(switches, AllSwitches());
}

TEST_F(SettingsMenuTest, DestroyingTheWindowDestroysTheMenus)
{
    OpenWindow();
    HMENU menus[] = { SettingsMenu, InputMenu, CoreMenu, OutputMenu, ExportMenu, MessageMenu };
    for (HMENU menu : menus)
        ASSERT_TRUE(IsMenu(menu));
    DestroyLogWindow();
    for (HMENU menu : menus)
        EXPECT_FALSE(IsMenu(menu));
    EXPECT_EQ(nullptr, SettingsMenu);
}

} // namespace
