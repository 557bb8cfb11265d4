// The log window: a top-level list box with its own caption, no frame
// window around it.  The list holds the log lines, oldest first, and one
// blank item below them that stays last for the life of the window.
#include "LogWindow.h"

#include "LineSink.h"
#include "LogClipboard.h"
#include "SettingsMenu.h"

#include <cstring>

extern HINSTANCE OwnInstance;

LogWindowPlacementValues LogWindowPlacement = { 1, -1, -1, 0, 0, 460, 310 };
HWND LogWindowHandle = nullptr;
WNDPROC ListBoxClassProc = nullptr;
unsigned int LogLineCount = 0;
bool SettingsMenuOpen = false;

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

int CreateLogWindow(const char *title)
{
    LogLineCount = 0;
    const LogWindowPlacementValues &p = LogWindowPlacement;
    HWND window = CreateWindowExA(LogWindowExStyle, "LISTBOX", title, LogWindowStyle,
                                  p.xNormalPosition, p.yNormalPosition, p.cxNormalPosition,
                                  p.cyNormalPosition, nullptr, nullptr, OwnInstance, nullptr);
    if (!window)
        return 0;
    LogWindowHandle = window;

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
    ListBoxClassProc = (WNDPROC)GetWindowLongPtrA(window, GWLP_WNDPROC);
    if (ListBoxClassProc)
        SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)LogWindowProc);

    BuildSettingsMenu();
    OpenLineSink(window);
    return 1;
}

void InsertLogLine(const char *line)
{
    HWND window = LogWindowHandle;
    if (LogLineCount >= MaxLogLines) {
        if (SendMessageA(window, LB_DELETESTRING, 0, 0) != LB_ERR)
            LogLineCount--;
    }
    LRESULT inserted = SendMessageA(window, LB_INSERTSTRING, LogLineCount, (LPARAM)line);
    // A list box that refused the line (no memory) keeps the count true.
    if (inserted == LB_ERR || inserted == LB_ERRSPACE)
        return;
    SendMessageA(window, LB_SETSEL, FALSE, -1);
    SendMessageA(window, LB_SETSEL, TRUE, LogLineCount);
    SendMessageA(window, LB_SETTOPINDEX, LogLineCount, 0);
    LogLineCount++;
}

// The window went away by other means than DestroyLogWindow: lines stop
// going to it, and the stored placement stays as it was, since a window on
// its way out no longer shows where it stood.
static void ForgetLostWindow()
{
    CloseLineSink();
    DestroySettingsMenu();
    LogWindowHandle = nullptr;
}

int DestroyLogWindow()
{
    if (!LogWindowHandle)
        return 0;
    CloseLineSink();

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

    gDestroyingWindow = true;
    DestroyWindow(LogWindowHandle);
    gDestroyingWindow = false;
    DestroySettingsMenu();
    LogWindowHandle = nullptr;
    return 1;
}

static void OnContextMenu()
{
    if (SettingsMenuOpen)
        return;
    SettingsMenuOpen = true;
    ShowSettingsMenu();
    SettingsMenuOpen = false;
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
        OnContextMenu();
        break;
    case WM_DRAIN_LOG_LINES:
        DrainPendingLines(window);
        return 0;
    case WM_TIMER:
        if (wParam == DrainTimerId) {
            DrainPendingLines(window);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == 'C' && GetKeyState(VK_CONTROL) < 0) {
            CopySelectedLines(window);
            return 0;
        }
        break;
    case WM_CLOSE:
        // The log window lives as long as the plug-in: nothing could open
        // it again, so a close request (Alt+F4) leaves it where it is.
        return 0;
    case WM_DESTROY:
        if (!gDestroyingWindow)
            ForgetLostWindow();
        break;
    }
    return CallWindowProcA(ListBoxClassProc, window, message, wParam, lParam);
}
