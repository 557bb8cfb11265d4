// The settings menu.  Invariant: every item that has a switch carries a
// check mark exactly when its switch is on.  The menu is built once from
// the loaded switches, and from then on a choice flips the check mark and
// the switch together; nothing else touches either.  "Pause" is checked
// by the window, which pauses and resumes by other means too.
#include "SettingsMenu.h"

#include "CallNesting.h"
#include "CallTable.h"
#include "LinePrefix.h"
#include "LogList.h"
#include "TimeSincePlay.h"
#include "LogSwitches.h"

HMENU SettingsMenu = nullptr;
HMENU InputMenu = nullptr;
HMENU CoreMenu = nullptr;
HMENU OutputMenu = nullptr;
HMENU ExportMenu = nullptr;
HMENU MessageMenu = nullptr;

// Left and top aligned at the cursor, either mouse button chooses, no
// notifications and no WM_COMMAND to the owner: the command comes back as
// the result, 0 when the menu is dismissed.
const UINT SettingsMenuFlags = TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD;
static_assert(SettingsMenuFlags == 0x0182, "settings menu flags");

// Appends one checked or unchecked item for each call of the group.
static void AppendSwitchItems(HMENU menu, CallGroup group)
{
    int first = FirstCallOfGroup[group];
    for (int call = first; call < first + CallsInGroup[group]; call++) {
        UINT check = SwitchOn(CallId(call)) ? MF_CHECKED : MF_UNCHECKED;
        AppendMenuA(menu, MF_STRING | check, CallTable[call].command, CallTable[call].name);
    }
}

// The items of the log itself, at the root after the groups.
static void AppendLogItems(HMENU menu)
{
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    for (int which = 0; which < PrefixSwitchCount; which++) {
        UINT check = PrefixSwitchOn(PrefixSwitch(which)) ? MF_CHECKED : MF_UNCHECKED;
        AppendMenuA(menu, MF_STRING | check, PrefixSwitches[which].command, PrefixSwitches[which].caption);
    }
    AppendMenuA(menu, MF_STRING | (ShowSincePlay ? MF_CHECKED : MF_UNCHECKED), SincePlayCommand, SincePlayCaption);
    AppendMenuA(menu, MF_STRING | (NestingShown() ? MF_CHECKED : MF_UNCHECKED), ShowNestingCommand,
                ShowNestingCaption);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING | MF_UNCHECKED, PauseCommand, "Pause\tPause");
    AppendMenuA(menu, MF_STRING, FindCommand, "Find...\tCtrl+F");
    AppendMenuA(menu, MF_STRING, FilterCommand, "Filter...\tCtrl+L");
    AppendMenuA(menu, MF_STRING, SaveLogCommand, "Save log as...");
    AppendMenuA(menu, MF_STRING, ClearLogCommand, "Clear log");
}

// The commands of the log's own items, which the window runs.
static bool IsLogCommand(int command)
{
    return command == FindCommand || command == SaveLogCommand || command == ClearLogCommand ||
           command == PauseCommand || command == FilterCommand;
}

void BuildSettingsMenu()
{
    InputMenu = CreatePopupMenu();
    AppendSwitchItems(InputMenu, GroupInput);

    CoreMenu = CreatePopupMenu();
    AppendSwitchItems(CoreMenu, GroupCore);

    // The output plug-in calls that are not relayed stand first, greyed,
    // so that the submenu lists the whole output interface.
    OutputMenu = CreatePopupMenu();
    for (int i = 0; i < 4; i++)
        AppendMenuA(OutputMenu, MF_STRING | MF_GRAYED | MF_DISABLED, FirstUnrelayedOutputCommand + i,
                    UnrelayedOutputCalls[i]);
    AppendSwitchItems(OutputMenu, GroupOutput);

    ExportMenu = CreatePopupMenu();
    AppendSwitchItems(ExportMenu, GroupExport);

    MessageMenu = CreatePopupMenu();
    AppendSwitchItems(MessageMenu, GroupMessage);

    SettingsMenu = CreatePopupMenu();
    AppendMenuA(SettingsMenu, MF_POPUP, (UINT_PTR)InputMenu, GroupNames[GroupInput]);
    AppendMenuA(SettingsMenu, MF_POPUP, (UINT_PTR)CoreMenu, GroupNames[GroupCore]);
    AppendMenuA(SettingsMenu, MF_POPUP, (UINT_PTR)OutputMenu, GroupNames[GroupOutput]);
    AppendMenuA(SettingsMenu, MF_POPUP, (UINT_PTR)ExportMenu, GroupNames[GroupExport]);
    AppendMenuA(SettingsMenu, MF_POPUP, (UINT_PTR)MessageMenu, GroupNames[GroupMessage]);
    AppendLogItems(SettingsMenu);
}

int ShowSettingsMenu()
{
    if (!SettingsMenu)
        return 0;

    // The position WM_CONTEXTMENU carries is not used: the menu opens
    // where the cursor is now.
    POINT cursor;
    GetCursorPos(&cursor);
    int command = (int)TrackPopupMenu(SettingsMenu, SettingsMenuFlags, cursor.x, cursor.y, 0,
                                      LogWindowHandle, nullptr);
    if (command == 0 || IsLogCommand(command))
        return command;

    // By command, so the submenus are searched too.
    UINT state = GetMenuState(SettingsMenu, command, MF_BYCOMMAND);
    if (state & MF_CHECKED)
        CheckMenuItem(SettingsMenu, command, MF_BYCOMMAND | MF_UNCHECKED);
    else
        CheckMenuItem(SettingsMenu, command, MF_BYCOMMAND | MF_CHECKED);

    int call = CallForCommand(command);
    if (call >= 0)
        SetSwitch(CallId(call), !SwitchOn(CallId(call)));
    int which = PrefixSwitchForCommand(command);
    if (which >= 0)
        SetPrefixSwitch(PrefixSwitch(which), !PrefixSwitchOn(PrefixSwitch(which)));
    if (command == SincePlayCommand)
        ShowSincePlay = !ShowSincePlay;
    if (command == ShowNestingCommand)
        ShowNesting(!NestingShown());
    return command;
}

void CheckPauseItem(bool paused)
{
    if (SettingsMenu)
        CheckMenuItem(SettingsMenu, PauseCommand, MF_BYCOMMAND | (paused ? MF_CHECKED : MF_UNCHECKED));
}

void DestroySettingsMenu()
{
    DestroyMenu(MessageMenu);
    DestroyMenu(ExportMenu);
    DestroyMenu(OutputMenu);
    DestroyMenu(CoreMenu);
    DestroyMenu(InputMenu);
    DestroyMenu(SettingsMenu);
    // Forgotten as well, so that a later right click or a second destroy
    // finds no menu rather than a stale handle.
    MessageMenu = ExportMenu = OutputMenu = CoreMenu = InputMenu = SettingsMenu = nullptr;
}
