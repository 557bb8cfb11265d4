// The log window: a top-level list box with its own caption, no frame
// window around it.  The lines come from the line sink, which the window
// opens when it is created and closes when it goes.
//
// The window's pieces, each holding the state of its concern, each using
// only pieces listed after it:
//   - LogWindow.cpp (this file): the window's life (created, destroyed,
//     abandoned) and its procedure, which hands each message to a piece.
//   - ReaderInput.cpp: the reader's keys, mouse and menu commands; a click
//     acts on what the screen showed.
//   - FilterBox.cpp: the filter box.
//   - LogLines.cpp: the lines in the list, their form, the cap; its
//     invariant at its top.
//   - LineForm.cpp: the forms a line is shown in.
//   - LogFilter.cpp: the filter's terms and which records pass.
//   - LogHistory.cpp: the newest 100,000 lines in memory, and their records.
//   - LogPacing.cpp: the visits that bring the waiting lines in and the
//     screen up to date, the watch under them, and the pause.
//   - FindBox.cpp, LogSearch.cpp, LogSaving.cpp, LogClipboard.cpp,
//     SettingsMenu.cpp, SmallBox.cpp: the find box, Save, Ctrl+C, the menu,
//     and what the small boxes share.
//   - LogCaption.cpp: the caption.
//   - ReaderPlace.cpp: whether the window follows, holds the reader's
//     place, or is paused.
//   - LogList.cpp: the list box as every piece shares it (its handle, its
//     count, its painting held or released, a line selected, the numbers
//     of its lines and the place the screen shows).
//   - TimeSincePlay.h: the switch of the time since Play.
#include "LogWindow.h"

#include "FilterBox.h"
#include "FindBox.h"
#include "LineSink.h"
#include "LogCaption.h"
#include "LogLines.h"
#include "LogPacing.h"
#include "ReaderInput.h"
#include "ReaderPlace.h"
#include "SettingsMenu.h"
#include "TextEncoding.h"

#include <cstring>

// Before any load, as LogWindowPlacement.h states.
LogWindowPlacementValues LogWindowPlacement =
    DefaultLogWindowPlacement(DefaultLogWindowWidth, DefaultLogWindowHeight);

const DWORD LogWindowExStyle = WS_EX_APPWINDOW | WS_EX_CLIENTEDGE | WS_EX_TOOLWINDOW;
const DWORD LogWindowStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_VSCROLL | WS_THICKFRAME |
                             WS_MAXIMIZEBOX | LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT |
                             LBS_EXTENDEDSEL | LBS_DISABLENOSCROLL;
static_assert(LogWindowExStyle == 0x00040280, "log window extended style");
static_assert(LogWindowStyle == 0x90E51941, "log window style");

const int MinimumWidth = 300;
const int MinimumHeight = 200;

// True while DestroyLogWindow destroys the window, to tell that apart
// from a window destroyed by other means.
static bool gDestroyingWindow = false;
// The list box paints (WM_SETREDRAW, whoever sent it): one whose painting
// is off paints nothing, not even off the screen.
static bool gListRedraws = true;

int CreateLogWindow(HINSTANCE instance, const char *title)
{
    wchar_t wideTitle[MAX_PATH];
    Utf8ToWide(title, wideTitle, MAX_PATH);
    return CreateLogWindow(instance, wideTitle);
}

// A Unicode window, so that the list keeps every character of every line.
int CreateLogWindow(HINSTANCE instance, const wchar_t *title)
{
    LogLineCount = 0;
    const LogWindowPlacementValues &p = LogWindowPlacement;
    HWND window = CreateWindowExW(LogWindowExStyle, L"LISTBOX", title, LogWindowStyle,
                                  p.xNormalPosition, p.yNormalPosition, p.cxNormalPosition,
                                  p.cyNormalPosition, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 0;
    LogWindowHandle = window;
    FollowNewestLineAgain();
    ForgetPaintingHold();
    gListRedraws = true;
    ForgetFindBoxPlace();
    ForgetFilterBoxPlace();
    ResetPacing();
    StartLogLines();
    StartCaption(title);

    // Keep the rectangle the window was created with; take the saved show
    // state and maximised position.
    RECT created;
    GetWindowRect(window, &created);
    WINDOWPLACEMENT placement;
    memset(&placement, 0, sizeof placement);
    placement.length = sizeof placement;
    placement.flags = 0;
    placement.showCmd = p.iShowCmd;
    placement.ptMaxPosition.x = p.xMaxPosition;
    placement.ptMaxPosition.y = p.yMaxPosition;
    placement.rcNormalPosition = created;
    SetWindowPlacement(window, &placement);

    SendMessageA(window, LB_INSERTSTRING, 0, (LPARAM)"");
    SendMessageA(window, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), TRUE);

    // Installed only now, so that the size applied above is not held to
    // the minimum tracking size.
    ListBoxClassProc = (WNDPROC)GetWindowLongPtrW(window, GWLP_WNDPROC);
    if (ListBoxClassProc)
        SetWindowLongPtrW(window, GWLP_WNDPROC, (LONG_PTR)LogWindowProc);

    BuildSettingsMenu();
    StartVisitWatch(window);
    LineSinkOwner owner;
    owner.window = window;
    owner.wakeMessage = WM_LOG_WAKE;
    owner.ShowLines = ShowLines;
    OpenLineSink(owner);
    return 1;
}

// The window went away by other means than DestroyLogWindow: lines stop
// going to it, and the stored placement stays as it was, since a window on
// its way out no longer shows where it stood.
static void ForgetLostWindow()
{
    CloseLineSink();
    StopVisitWatch();
    if (!SettingsMenuOpen)
        DestroySettingsMenu();
    LogWindowHandle = nullptr;
    EndLogLines();
}

// Takes the window down, whichever thread calls: the window's own thread
// destroys it; another thread cannot, so it hands the window its class
// procedure back (nothing of ours is called any more, our timer's ticks
// and wake-ups fall on the list box's own procedure, which ignores them)
// and asks the window's thread to close it.  A settings menu that is open
// is ended, and destroyed once it has closed (OnContextMenu).
static void TakeDownWindow(HWND window)
{
    CloseLineSink();
    StopVisitWatch();
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        if (SettingsMenuOpen)
            EndMenu();
        StopResumeTimer(window);
        gDestroyingWindow = true;
        DestroyWindow(window);
        gDestroyingWindow = false;
    } else {
        if (ListBoxClassProc)
            SetWindowLongPtrW(window, GWLP_WNDPROC, (LONG_PTR)ListBoxClassProc);
        LetGoOfFindBox();
        LetGoOfFilterBox();
        // The window's thread may be inside our procedure right now (a
        // delivery): a message it answers shows that it has left, before
        // the caller goes on to unload this code.  A thread that waits for
        // this one answers nothing, hence the time limit.
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, 200, &answer);
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    if (!SettingsMenuOpen)
        DestroySettingsMenu();
    LogWindowHandle = nullptr;
    EndLogLines();
}

int DestroyLogWindow()
{
    if (!LogWindowHandle)
        return 0;
    WINDOWPLACEMENT placement;
    memset(&placement, 0, sizeof placement);
    placement.length = sizeof placement;
    if (GetWindowPlacement(LogWindowHandle, &placement)) {
        LogWindowPlacement.iShowCmd = (int)placement.showCmd;
        LogWindowPlacement.xMaxPosition = placement.ptMaxPosition.x;
        LogWindowPlacement.yMaxPosition = placement.ptMaxPosition.y;
        LogWindowPlacement.xNormalPosition = placement.rcNormalPosition.left;
        LogWindowPlacement.yNormalPosition = placement.rcNormalPosition.top;
        LogWindowPlacement.cxNormalPosition =
            placement.rcNormalPosition.right - placement.rcNormalPosition.left;
        LogWindowPlacement.cyNormalPosition =
            placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
    }
    TakeDownWindow(LogWindowHandle);
    return 1;
}

void AbandonLogWindow()
{
    if (LogWindowHandle)
        TakeDownWindow(LogWindowHandle);
}

LRESULT CALLBACK LogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETMINMAXINFO: {
        MINMAXINFO *info = (MINMAXINFO *)lParam;
        info->ptMinTrackSize.x = MinimumWidth;
        info->ptMinTrackSize.y = MinimumHeight;
        return 0;
    }
    case WM_CONTEXTMENU:
        OnContextMenu(window);
        break;
    case WM_LOG_WAKE:
        OnWake(window, wParam);
        return 0;
    case WM_LOG_READER_MOVED:
        UpdateCaption(window, false);
        return 0;
    case WM_TIMER:
        if (wParam == ResumeTimerId) {
            StopResumeTimer(window);
            Visit(window);
            return 0;
        }
        if (wParam == CaptionTimerId) {
            UpdateCaption(window, false);
            return 0;
        }
        // The list box's own timer scrolls while the mouse drags a
        // selection past its edge.
        if (GetCapture() == window)
            return PassReaderAction(window, message, wParam, lParam, ReaderSelected);
        break;
    case WM_KEYDOWN:
        return OnKeyDown(window, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return OnReaderMouse(window, message, wParam, lParam);
    case WM_CHAR:
    case WM_LBUTTONUP:
        return PassReaderAction(window, message, wParam, lParam, ReaderSelected);
    case WM_MOUSEMOVE:
        // Only a drag selects.
        if (GetCapture() == window)
            return PassReaderAction(window, message, wParam, lParam, ReaderSelected);
        break;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
        return OnReaderMouse(window, message, wParam, lParam);
    case WM_PAINT:
        // A paint the system asks for (the window uncovered, say) is made
        // whole even while the lines hold the painting: else the uncovered
        // rows would stay as whatever covered them.
        if (PaintingIsHeld())
            ReleasePainting(window, false);
        if (!wParam && gListRedraws && PaintListAtOnce(window))
            return 0;
        break;
    case WM_SETREDRAW:
        gListRedraws = wParam != 0;
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // The focus line comes or goes with the focus: painted now, or
        // the screen would keep a focus line the list no longer has.
        LRESULT result = CallWindowProcW(ListBoxClassProc, window, message, wParam, lParam);
        ReleasePainting(window);
        return result;
    }
    case WM_SIZE: {
        // A new size may show other rows: the screen catches up with the
        // list now, and the list's bottom line follows the new size.
        LRESULT result = CallWindowProcW(ListBoxClassProc, window, message, wParam, lParam);
        ReleasePainting(window);
        if (FollowsNewestLine() && !LogWindowPaused() && LogLineCount)
            SendMessageA(window, LB_SETTOPINDEX, LogLineCount - 1, 0);
        return result;
    }
    case WM_CLOSE:
        // The log window lives as long as the plug-in: nothing could open
        // it again, so a close request (Alt+F4) leaves it where it is.
        return 0;
    case WM_DESTROY:
        if (!gDestroyingWindow)
            ForgetLostWindow();
        break;
    }
    return CallWindowProcW(ListBoxClassProc, window, message, wParam, lParam);
}
