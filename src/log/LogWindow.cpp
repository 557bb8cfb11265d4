// The log window: a top-level list box with its own caption, no frame
// window around it.  The lines come from the line sink, which the window
// opens when it is created and closes when it goes.
//
// Invariant of the list, kept by ShowLines, the one place that changes it
// once the window exists:
//   - The list holds LogLineCount log lines, oldest first, at most
//     MaxLogLines, then one blank item, which stays last for the life of
//     the window.  A new window starts with the blank item alone and a
//     count of 0.
//   - Once ShowLines returns, the newest log line alone is selected and the
//     end of the list is in view, as if every line had selected and
//     scrolled to itself: nothing can look at the list in between.
//   - While gPaintingHeld, the list does not paint (WM_SETREDRAW off):
//     under Wine a list box repaints its scroll bar for every change, some
//     milliseconds each, so lines go in unpainted and the screen catches up
//     once they stop coming, or every CatchUpMs while they keep coming.
//     Some delivery is then always on its way (a wake-up message of ours
//     or the resume timer), and it ends the hold.
#include "LogWindow.h"

#include "LineSink.h"
#include "LogClipboard.h"
#include "SettingsMenu.h"
#include "TextEncoding.h"

#include <cstring>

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

// How long one delivery may hold the window's thread.
const DWORD DeliveryBudgetMs = 15;
// How long painting stays held while lines keep coming.
const DWORD CatchUpMs = 30;
// Lines that have waited this long with nothing on its way are fetched.
const DWORD OverdueMs = 30;

// True while DestroyLogWindow destroys the window, to tell that apart
// from a window destroyed by other means.
static bool gDestroyingWindow = false;
static bool gPaintingHeld = false;
static DWORD gPaintingHeldSince = 0;
// One WM_LOG_WAKE of ours is in the queue.
static bool gWakePosted = false;
static bool gResumeTimerSet = false;
// True while the window's procedure handles a delivery.
static bool gInDelivery = false;
// Sees every message the window's thread takes from its queue.
static HHOOK gMessageHook = nullptr;

static void HoldPainting(HWND window)
{
    if (gPaintingHeld)
        return;
    SendMessageA(window, WM_SETREDRAW, FALSE, 0);
    gPaintingHeld = true;
    gPaintingHeldSince = GetTickCount();
}

static void ReleasePainting(HWND window)
{
    if (!gPaintingHeld)
        return;
    gPaintingHeld = false;
    SendMessageA(window, WM_SETREDRAW, TRUE, 0);
    // Painted now rather than at the next WM_PAINT, which a player whose
    // queue always holds a posted message would never let come.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
}

static void PostWake(HWND window)
{
    if (gWakePosted)
        return;
    if (PostMessageA(window, WM_LOG_WAKE, 0, 0)) {
        gWakePosted = true;
    } else if (!gResumeTimerSet) {
        // The queue is full: a timer tick comes once it has emptied.
        gResumeTimerSet = SetTimer(window, ResumeTimerId, USER_TIMER_MINIMUM, nullptr) != 0;
    }
}

// Inserts one of the sink's lines, UTF-8, as the UTF-16 text the list
// keeps.  Most lines fit a buffer on the stack; a longer one gets one of
// its own size.
static LRESULT InsertLine(HWND window, unsigned int index, const char *line)
{
    const size_t StackUnits = 1024;
    wchar_t onStack[StackUnits];
    size_t units = strlen(line) + 1;
    wchar_t *wide = onStack;
    if (units > StackUnits)
        wide = (wchar_t *)HeapAlloc(GetProcessHeap(), 0, units * sizeof(wchar_t));
    if (!wide)
        return LB_ERRSPACE;
    Utf8ToWide(line, wide, units);
    LRESULT inserted = SendMessageW(window, LB_INSERTSTRING, index, (LPARAM)wide);
    if (wide != onStack)
        HeapFree(GetProcessHeap(), 0, wide);
    return inserted;
}

// The sink's lines go in with painting held; the selection and the view go
// to the newest line once, at the end.  Lines that push out every line of
// the list start it afresh: deleting 10,000 lines one by one would hold
// the window's thread past its budget.
static_assert(MaxWaitingLines >= MaxLogLines, "a full queue refills the list");
static void ShowLines(char *const *lines, unsigned int count, bool replaceAll)
{
    HWND window = LogWindowHandle;
    if (!window || count == 0)
        return;
    HoldPainting(window);
    if (replaceAll) {
        SendMessageA(window, LB_RESETCONTENT, 0, 0);
        SendMessageA(window, LB_INSERTSTRING, 0, (LPARAM)"");
        LogLineCount = 0;
    }
    for (unsigned int i = 0; i < count; i++) {
        if (LogLineCount >= MaxLogLines) {
            if (SendMessageA(window, LB_DELETESTRING, 0, 0) != LB_ERR)
                LogLineCount--;
        }
        LRESULT inserted = InsertLine(window, LogLineCount, lines[i]);
        // A list box that refused the line (no memory) keeps the count true.
        if (inserted != LB_ERR && inserted != LB_ERRSPACE)
            LogLineCount++;
    }
    if (LogLineCount) {
        SendMessageA(window, LB_SETSEL, FALSE, -1);
        SendMessageA(window, LB_SETSEL, TRUE, LogLineCount - 1);
        SendMessageA(window, LB_SETTOPINDEX, LogLineCount - 1, 0);
    }
    // A line of the window's own thread: the screen catches up as soon as
    // the player's thread handles its messages again.
    if (!gInDelivery)
        PostWake(window);
}

// True when messages that others posted wait in this thread's queue: no
// timer tick comes until they have all been handled.  Our own wake-ups do
// not count, whoever posted them: counted, a writer's wake-up would make
// the window give up looking again by itself, so that the next line posts
// a wake-up again, which the next delivery counts in turn.
static bool PostedMessagesWait()
{
    MSG message;
    const UINT peek = PM_NOREMOVE | PM_NOYIELD | PM_QS_POSTMESSAGE;
    return PeekMessageA(&message, nullptr, 0, WM_LOG_WAKE - 1, peek) ||
           PeekMessageA(&message, nullptr, WM_LOG_WAKE + 1, 0xFFFFFFFF, peek);
}

static void SetResumeTimer(HWND window, bool on)
{
    if (on && !gResumeTimerSet)
        gResumeTimerSet = SetTimer(window, ResumeTimerId, USER_TIMER_MINIMUM, nullptr) != 0;
    else if (!on && gResumeTimerSet) {
        KillTimer(window, ResumeTimerId);
        gResumeTimerSet = false;
    }
}

// Takes the sink's lines.  While lines keep coming the window looks again
// at every tick of its timer, so a steady writer need not post a wake-up
// for every line; it stops at the first tick that finds none.  A delivery
// that runs out of its budget resumes the same way, so that input and
// painting go first.  But no tick comes while posted messages wait (a
// player that works in self-posted chunks), and then a wake-up of ours,
// posted behind them, resumes instead, and writers wake the window
// themselves.
static void OnDelivery(HWND window, bool byWake)
{
    if (byWake)
        gWakePosted = false;
    bool posted = PostedMessagesWait();
    gInDelivery = true;
    DeliveryResult result = DeliverWaitingLines(DeliveryBudgetMs, !posted);
    gInDelivery = false;
    bool again = result == LinesLeft || (result == AllLinesShown && !posted);
    if (again && posted)
        PostWake(window);
    SetResumeTimer(window, again && !gWakePosted);
    if (!again || GetTickCount() - gPaintingHeldSince >= CatchUpMs)
        ReleasePainting(window);
}

// The safety net under the wake-ups: the window counts on its timer while
// lines keep coming, and a writer's wake-up can be lost; a player whose
// queue always holds a posted message then never lets a tick come.  But
// that player's thread still takes messages from its queue, and at each
// one this hook looks whether lines have waited too long with nothing on
// its way, and then posts a wake-up behind the player's messages.
static LRESULT CALLBACK OnMessageTaken(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && LogWindowHandle && !gWakePosted && !gInDelivery &&
        WaitingLinesOverdueMs() >= OverdueMs)
        PostWake(LogWindowHandle);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

static void RemoveMessageHook()
{
    if (gMessageHook)
        UnhookWindowsHookEx(gMessageHook);
    gMessageHook = nullptr;
}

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
    gPaintingHeld = false;
    gWakePosted = false;
    gResumeTimerSet = false;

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
    RemoveMessageHook();
    gMessageHook = SetWindowsHookExA(WH_GETMESSAGE, OnMessageTaken, nullptr, GetCurrentThreadId());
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
    RemoveMessageHook();
    if (!SettingsMenuOpen)
        DestroySettingsMenu();
    LogWindowHandle = nullptr;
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
    RemoveMessageHook();
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        if (SettingsMenuOpen)
            EndMenu();
        SetResumeTimer(window, false);
        gDestroyingWindow = true;
        DestroyWindow(window);
        gDestroyingWindow = false;
    } else {
        if (ListBoxClassProc)
            SetWindowLongPtrW(window, GWLP_WNDPROC, (LONG_PTR)ListBoxClassProc);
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

// Ctrl+A: every log line, not the blank item below them, so that Ctrl+C
// then copies the whole log.
static void SelectAllLines(HWND window)
{
    SendMessageA(window, LB_SETSEL, FALSE, -1);
    if (LogLineCount)
        SendMessageA(window, LB_SELITEMRANGEEX, 0, LogLineCount - 1);
}

// While the menu is open the player's messages still run, and one of them
// may quit the plug-in and unload it; TrackPopupMenu would then return into
// code that is gone.  So the menu holds a reference to this module, and
// gives it back afterwards unless the window went meanwhile: then the
// player is done with the plug-in and may have let go of its own
// reference already, and the module stays loaded for the rest of the
// process rather than have this code return into nothing.
static void OnContextMenu(HWND window)
{
    if (SettingsMenuOpen)
        return;
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)(void *)LogWindowProc, &self);
    // The menu being shown: a new run of the entry meanwhile builds menus
    // of its own, which must stay.
    HMENU shown = SettingsMenu;
    SettingsMenuOpen = true;
    ShowSettingsMenu();
    SettingsMenuOpen = false;
    if (LogWindowHandle == window) {
        if (self)
            FreeLibrary(self);
    } else if (SettingsMenu == shown) {
        DestroySettingsMenu();
    } else {
        DestroyMenu(shown);   // and its submenus with it
    }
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
        OnDelivery(window, true);
        return 0;
    case WM_TIMER:
        if (wParam == ResumeTimerId) {
            OnDelivery(window, false);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == 'C' && GetKeyState(VK_CONTROL) < 0) {
            CopySelectedLines(window);
            return 0;
        }
        if (wParam == 'A' && GetKeyState(VK_CONTROL) < 0) {
            SelectAllLines(window);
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
    return CallWindowProcW(ListBoxClassProc, window, message, wParam, lParam);
}
