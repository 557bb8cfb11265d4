// What the reader does in the log window: the keys, the mouse and the
// settings menu's commands.  The list box does the selecting and the
// scrolling; this notes what became of the reader's place and keeps the
// screen true around it.
#include "ReaderInput.h"

#include "FilterBox.h"
#include "FindBox.h"
#include "LinePrefix.h"
#include "LogCaption.h"
#include "LogClipboard.h"
#include "LogLines.h"
#include "LogList.h"
#include "LogPacing.h"
#include "LogSaving.h"
#include "ReaderPlace.h"
#include "SettingsMenu.h"
#include "TimeSincePlay.h"

bool SettingsMenuOpen = false;

// Ctrl+A: every log line, not the blank item below them, so that Ctrl+C
// then copies the whole log.
static void SelectAllLines(HWND window)
{
    SendMessageA(window, LB_SETSEL, FALSE, -1);
    if (LogLineCount)
        SendMessageA(window, LB_SELITEMRANGEEX, 0, LogLineCount - 1);
}

// What the list box did with a message of the reader's: the selection or
// the view may have moved.  The screen first catches up with the list, so
// that what the list box paints of the reader's doing lands on a true
// picture.
LRESULT PassReaderAction(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         ReaderAction action)
{
    ReleasePainting(window);
    LRESULT result = CallWindowProcW(ListBoxClassProc, window, message, wParam, lParam);
    NoteReaderAction(window, action);
    UpdateCaption(window, false);
    return result;
}

// The list put back as the screen shows it: the same line in the top row,
// the caret and the anchor on the lines the screen shows them on (when
// they are still in the list).  While painting is held, lines go in
// unseen; a click, a wheel step or a key of the reader's is to act on
// what the reader saw, not on the lines that have moved under it since.
static void ViewAsOnScreen(HWND window)
{
    if (!PaintingIsHeld() || !IsWindowVisible(window))
        return;
    ShownPlace shown = PlaceOnScreen(window);
    unsigned long long first = FirstLineNumber();
    unsigned long long last = first + LogLineCount;   // the blank item
    BeginUnseenChange(window);
    if (shown.anchor >= first && shown.anchor <= last)
        SendMessageA(window, LB_SETANCHORINDEX, (WPARAM)(shown.anchor - first), 0);
    if (shown.caret >= first && shown.caret <= last)
        SendMessageA(window, LB_SETCARETINDEX, (WPARAM)(shown.caret - first), FALSE);
    SendMessageA(window, LB_SETTOPINDEX, shown.top > first ? (WPARAM)(shown.top - first) : 0, 0);
    EndUnseenChange(window);
}

// The click at *point made to land on the line the screen showed there:
// the view is put back as on screen, and the point moved onto that line's
// row if the line has since come to another.  False when the line has
// left the list.
static bool ClickOnShownLine(HWND window, LPARAM *point)
{
    if (!PaintingIsHeld() || !IsWindowVisible(window))
        return true;
    LRESULT height = SendMessageA(window, LB_GETITEMHEIGHT, 0, 0);
    int x = (short)LOWORD(*point), y = (short)HIWORD(*point);
    if (height == LB_ERR || height <= 0 || y < 0)
        return true;
    unsigned long long line = PlaceOnScreen(window).top + (unsigned long long)(y / height);
    unsigned long long first = FirstLineNumber();
    if (line < first)
        return false;
    ViewAsOnScreen(window);
    LRESULT index = (LRESULT)(line - first);
    if (index > (LRESULT)LogLineCount)
        index = LogLineCount;
    LRESULT top = SendMessageA(window, LB_GETTOPINDEX, 0, 0);
    RECT client;
    GetClientRect(window, &client);
    if (index < top || (index - top + 1) * height > client.bottom) {
        BeginUnseenChange(window);
        SendMessageA(window, LB_SETTOPINDEX, index, 0);
        EndUnseenChange(window);
        top = SendMessageA(window, LB_GETTOPINDEX, 0, 0);
    }
    *point = MAKELPARAM(x, (int)((index - top) * height + y % height));
    return true;
}

LRESULT OnReaderMouse(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    SayInCaption(window, nullptr);
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        if (!ClickOnShownLine(window, &lParam)) {
            // Rather than select whatever line moved there.
            ReleasePainting(window);
            SayInCaption(window, L"the line clicked has left the list");
            return 0;
        }
        return PassReaderAction(window, message, wParam, lParam, ReaderSelected);
    }
    ViewAsOnScreen(window);
    return PassReaderAction(window, message, wParam, lParam, ReaderScrolled);
}

LRESULT OnKeyDown(HWND window, WPARAM key, LPARAM lParam)
{
    bool control = GetKeyState(VK_CONTROL) < 0;
    if (key == 'C' && control) {
        CopySelectedLines(window);
        return 0;
    }
    if (key == 'A' && control) {
        SelectAllLines(window);
        NoteReaderAction(window, ReaderSelected);
        UpdateCaption(window, false);
        return 0;
    }
    if (key == VK_PAUSE) {
        PauseLogWindow(!LogWindowPaused());
        return 0;
    }
    if (key == 'F' && control) {
        OpenFindBox(window);
        return 0;
    }
    if (key == 'L' && control) {
        OpenFilterBox(window);
        return 0;
    }
    if (key == VK_F3) {
        FindAgain(window, GetKeyState(VK_SHIFT) < 0);
        return 0;
    }
    // Shift+End selects up to the end: a place of the reader's.
    // End resumes a paused window, too.
    if (key == VK_END && GetKeyState(VK_SHIFT) >= 0) {
        ReleasePainting(window);
        CallWindowProcW(ListBoxClassProc, window, WM_KEYDOWN, key, lParam);
        NoteReaderAction(window, ReaderWentToEnd);
        if (LogLineCount)
            SelectLineInView(window, LogLineCount - 1);
        if (LogWindowPaused())
            PauseLogWindow(false);
        UpdateCaption(window, false);
        return 0;
    }
    // The keys that move from the caret move from where the screen shows it.
    const WPARAM moves[] = { VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT, VK_HOME, VK_LEFT, VK_RIGHT, VK_SPACE };
    for (WPARAM move : moves) {
        if (key == move)
            ViewAsOnScreen(window);
    }
    return PassReaderAction(window, WM_KEYDOWN, key, lParam, ReaderSelected);
}

// What the settings menu left for the window to do.
static void RunMenuCommand(HWND window, int command)
{
    switch (command) {
    case FindCommand:
        OpenFindBox(window);
        break;
    case FilterCommand:
        OpenFilterBox(window);
        break;
    case SaveLogCommand:
        SaveLogAs(window);
        break;
    case ClearLogCommand:
        ClearLogLines();
        break;
    case PauseCommand:
        PauseLogWindow(!LogWindowPaused());
        break;
    default:
        if (PrefixSwitchForCommand(command) >= 0 || command == SincePlayCommand)
            ShowLinesInCurrentForm();
        break;
    }
}

// While the menu is open the player's messages still run, and one of them
// may quit the plug-in and unload it; TrackPopupMenu would then return into
// code that is gone.  So the menu holds a reference to this module, and
// gives it back afterwards unless the window went meanwhile: then the
// player is done with the plug-in and may have let go of its own
// reference already, and the module stays loaded for the rest of the
// process rather than have this code return into nothing.
void OnContextMenu(HWND window)
{
    if (SettingsMenuOpen)
        return;
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)(void *)OnContextMenu, &self);
    // The menu being shown: a new run of the entry meanwhile builds menus
    // of its own, which must stay.
    HMENU shown = SettingsMenu;
    SettingsMenuOpen = true;
    int command = ShowSettingsMenu();
    SettingsMenuOpen = false;
    if (LogWindowHandle == window) {
        RunMenuCommand(window, command);
        if (self)
            FreeLibrary(self);
    } else if (SettingsMenu == shown) {
        DestroySettingsMenu();
    } else {
        DestroyMenu(shown);   // and its submenus with it
    }
}
