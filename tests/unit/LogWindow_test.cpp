#include "LogTestWindow.h"
#include "ModuleState.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char Japanese[] = u8"\u65E5\u672C\u8A9E";

class LogWindow : public ::testing::Test {
    // Destroyed after the test body even when an ASSERT leaves it early, so a window still open
    // then is closed and the placement put back.
    KeepsModuleState keepsModuleState;
};

void SetPlacement(int showCmd, int x, int y, int cx, int cy)
{
    // The last four values are a corner and a size, not two corners: 100, 120, 460, 310 puts the
    // right edge at 560.
    LogWindowPlacement = { showCmd, -1, -1, x, y, cx, cy };
}

RECT WindowRect()
{
    RECT rect;
    GetWindowRect(LogWindowHandle, &rect);
    return rect;
}

TEST_F(LogWindow, IsATopLevelListBoxWithTheGivenCaption)
{
    SetPlacement(SW_SHOWNORMAL, 100, 120, 460, 310);
    ASSERT_EQ(CreateLogWindow(GetModuleHandleA(nullptr), "IN_Demo.DLL"), 1);
    HWND window = LogWindowHandle;
    char text[64] = {};
    GetClassNameA(window, text, sizeof text);
    // Window class names are not case-sensitive, so the capitals the system reports do not count.
    EXPECT_STRCASEEQ(text, "ListBox");
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ(text, "IN_Demo.DLL");
    // The system adds WS_CLIPSIBLINGS to every top-level window.
    EXPECT_EQ((DWORD)GetWindowLongA(window, GWL_STYLE) & ~(DWORD)WS_CLIPSIBLINGS, 0x90E51941u);
    // Only the bits under the mask are compared, so other extended styles may be present.
    EXPECT_EQ((DWORD)GetWindowLongA(window, GWL_EXSTYLE) & 0x00040280u, 0x00040280u);
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
    EXPECT_EQ((HGDIOBJ)SendMessageA(window, WM_GETFONT, 0, 0), GetStockObject(DEFAULT_GUI_FONT));
    EXPECT_TRUE(IsWindowVisible(window));
    RECT rect = WindowRect();
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 120);
    EXPECT_EQ(rect.right - rect.left, 460);
    EXPECT_EQ(rect.bottom - rect.top, 310);
    // A new log already holds one blank item, and lines are placed before it.
    EXPECT_EQ(ReadListBox(window), std::vector<std::string>{ "" });
}

TEST_F(LogWindow, ASmallSavedSizeIsAppliedButTheUserIsHeldToTheMinimum)
{
    // 120 by 90 is below the 300 by 200 the window reports as its minimum, yet the saved size must
    // be used as it stands.
    SetPlacement(SW_SHOWNORMAL, 10, 10, 120, 90);
    ASSERT_EQ(CreateLogWindow(GetModuleHandleA(nullptr), "small"), 1);
    RECT rect = WindowRect();
    EXPECT_EQ(rect.right - rect.left, 120);
    EXPECT_EQ(rect.bottom - rect.top, 90);

    MINMAXINFO info = {};
    // A marker: the handler may fill in the minimum track size only, and 999 must come through
    // unchanged.
    info.ptMaxSize.x = 999;
    EXPECT_EQ(SendMessageA(LogWindowHandle, WM_GETMINMAXINFO, 0, (LPARAM)&info), 0);
    EXPECT_EQ(info.ptMinTrackSize.x, 300);
    EXPECT_EQ(info.ptMinTrackSize.y, 200);
    EXPECT_EQ(info.ptMaxSize.x, 999);
}

TEST_F(LogWindow, DestructionCapturesWhereTheWindowStood)
{
    SetPlacement(SW_SHOWNORMAL, 50, 60, 460, 310);
    ASSERT_EQ(CreateLogWindow(GetModuleHandleA(nullptr), "moved"), 1);
    // Every value differs from the stored placement, so what is read later can only come from the
    // window. It now spans 70, 80 to 570, 480, and the placement must hold the size 500 by 400,
    // not those edges.
    SetWindowPos(LogWindowHandle, nullptr, 70, 80, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(DestroyLogWindow(), 1);
    EXPECT_EQ(LogWindowHandle, nullptr);
    EXPECT_EQ(LogWindowPlacement.iShowCmd, SW_SHOWNORMAL);
    EXPECT_EQ(LogWindowPlacement.xNormalPosition, 70);
    EXPECT_EQ(LogWindowPlacement.yNormalPosition, 80);
    EXPECT_EQ(LogWindowPlacement.cxNormalPosition, 500);
    EXPECT_EQ(LogWindowPlacement.cyNormalPosition, 400);
}

// A window closed minimised or maximised opens again in that state, with
// its normal rectangle as it was.
TEST_F(LogWindow, ShowStateSurvivesDestructionAndCreation)
{
    const int states[] = { SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED };
    for (int state : states) {
        // Set anew in each round, because the round before left its own show state in the global
        // placement.
        SetPlacement(SW_SHOWNORMAL, 40, 50, 460, 310);
        ASSERT_EQ(CreateLogWindow(GetModuleHandleA(nullptr), "state"), 1);
        // SW_MINIMIZE is the command, but a window's placement reports the resulting state as
        // SW_SHOWMINIMIZED, which is the value checked below.
        ShowWindow(LogWindowHandle, state == SW_SHOWMINIMIZED ? SW_MINIMIZE : SW_MAXIMIZE);
        DestroyLogWindow();
        EXPECT_EQ(LogWindowPlacement.iShowCmd, state);
        EXPECT_EQ(LogWindowPlacement.xNormalPosition, 40);
        EXPECT_EQ(LogWindowPlacement.cxNormalPosition, 460);

        // No SetPlacement before this call: the second window must open from what DestroyLogWindow
        // captured.
        ASSERT_EQ(CreateLogWindow(GetModuleHandleA(nullptr), "state"), 1);
        if (state == SW_SHOWMINIMIZED) {
            EXPECT_TRUE(IsIconic(LogWindowHandle));
        } else {
            EXPECT_TRUE(IsZoomed(LogWindowHandle));
        }
        WINDOWPLACEMENT placement;
        memset(&placement, 0, sizeof placement);
        // GetWindowPlacement needs the length filled in beforehand.
        placement.length = sizeof placement;
        GetWindowPlacement(LogWindowHandle, &placement);
        EXPECT_EQ(placement.rcNormalPosition.left, 40);
        EXPECT_EQ(placement.rcNormalPosition.right - placement.rcNormalPosition.left, 460);
        DestroyLogWindow();
    }
}

TEST_F(LogWindow, ACloseRequestLeavesTheWindowOpen)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    SendMessageA(LogWindowHandle, WM_CLOSE, 0, 0);
    // The system menu's way to close, which default handling turns into WM_CLOSE; both ways must
    // be refused.
    SendMessageA(LogWindowHandle, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Lets anything the two requests may have posted take effect before the window is checked.
    PumpMessages();
    ASSERT_TRUE(IsWindow(LogWindowHandle));
    EXPECT_EQ(AddLogLine("still here"), 1);
}

// Destroyed by other means: lines stop going to it, and the placement
// that was loaded stays for the save.
TEST_F(LogWindow, AWindowDestroyedFromOutsideIsLetGo)
{
    SetPlacement(SW_SHOWNORMAL, 30, 30, 460, 310);
    ASSERT_EQ(CreateLogWindow(GetModuleHandleA(nullptr), "lost"), 1);
    AddLogLine("one");
    CatchUpLog();
    SetWindowPos(LogWindowHandle, nullptr, 90, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    DestroyWindow(LogWindowHandle);
    EXPECT_EQ(LogWindowHandle, nullptr);
    EXPECT_EQ(AddLogLine("two"), 0);
    EXPECT_EQ(LogLineCount, 1u);
    EXPECT_EQ(DestroyLogWindow(), 0);
    EXPECT_EQ(LogWindowPlacement.xNormalPosition, 30);
    EXPECT_EQ(LogWindowPlacement.iShowCmd, SW_SHOWNORMAL);
}

// A key pressed in the log window with Ctrl held.
void PressWithControl(WPARAM key)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // The high bit marks a key as down. The state belongs to this thread, and SendMessage runs the
    // window's handler before it returns; a posted key would be handled only after Ctrl is up
    // again.
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageA(LogWindowHandle, WM_KEYDOWN, key, 0);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

// The clipboard's Unicode text, in UTF-8.
std::string ClipboardUnicodeText()
{
    if (!OpenClipboard(nullptr))
        return "<no clipboard>";
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    // The handle stays the clipboard's property, so it is locked and not freed, and the text is
    // copied before the clipboard is closed.
    std::string text = data ? testhost::Utf8FromWide((const wchar_t *)GlobalLock(data)) : "<no text>";
    if (data)
        GlobalUnlock(data);
    CloseClipboard();
    return text;
}

std::string ClipboardText()
{
    if (!OpenClipboard(nullptr))
        return "<no clipboard>";
    HANDLE data = GetClipboardData(CF_TEXT);
    std::string text = data ? (const char *)GlobalLock(data) : "<no text>";
    if (data)
        GlobalUnlock(data);
    CloseClipboard();
    return text;
}

// The clipboard gets Unicode text, so a line with characters of any
// script comes along whole; the ANSI text the system makes of it still
// holds the plain lines.
TEST_F(LogWindow, CtrlCCopiesTheSelectedLines)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    AddLogLine("alpha");
    AddLogLine("beta");
    AddLogLine(Japanese);
    AddLogLine("gamma");
    CatchUpLog();
    SendMessageA(LogWindowHandle, LB_SETSEL, FALSE, -1);
    SendMessageA(LogWindowHandle, LB_SETSEL, TRUE, 0);
    SendMessageA(LogWindowHandle, LB_SETSEL, TRUE, 2);
    SendMessageA(LogWindowHandle, LB_SETSEL, TRUE, 3);

    PressWithControl('C');

    std::vector<std::string> items = ReadListBox(LogWindowHandle);
    EXPECT_EQ(ClipboardUnicodeText(), items[0] + "\r\n" + items[2] + "\r\n" + items[3] + "\r\n");
    EXPECT_EQ(items[2].substr(11), Japanese);
    std::string text = ClipboardText();
    EXPECT_EQ(text.substr(11, 5), "alpha");
    EXPECT_EQ(text.substr(text.size() - 7), "gamma\r\n");
}

// The window is a Unicode list: its caption and every line keep their
// characters, whatever the ANSI code page; bytes that are not UTF-8 show
// as U+FFFD rather than breaking the line.
TEST_F(LogWindow, ShowsEveryCharacterAsItself)
{
    ASSERT_EQ(CreateLogWindow(GetModuleHandleA(nullptr), L"in_\u65E5\u672C.dll"), 1);
    ShowWindow(LogWindowHandle, SW_HIDE);
    EXPECT_TRUE(IsWindowUnicode(LogWindowHandle));
    EXPECT_EQ(testhost::WindowCaption(LogWindowHandle), u8"in_\u65E5\u672C.dll");
    // U+1F600 takes two UTF-16 units, so this also shows that a surrogate pair and leading spaces
    // survive.
    const std::string line = std::string("   title = \"") + Japanese + u8" \U0001F600\"";
    AddLogLine(line.c_str());
    // The literal is split because "\xFFb" would be read as one longer escape. The byte FF never
    // occurs in UTF-8.
    AddLogLine("a\xFF" "b");
    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], line);
    EXPECT_EQ(texts[1], u8"a\uFFFDb");
}

// Ctrl+A selects every log line but not the blank item, so Ctrl+C then
// copies the whole log.
TEST_F(LogWindow, CtrlASelectsEveryLine)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    PressWithControl('A');
    EXPECT_EQ(SendMessageA(LogWindowHandle, LB_GETSELCOUNT, 0, 0), 0) << "an empty log";
    for (const char *text : { "alpha", "beta", "gamma", "delta" })
        AddLogLine(text);
    CatchUpLog();
    PressWithControl('A');
    EXPECT_EQ(SendMessageA(LogWindowHandle, LB_GETSELCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageA(LogWindowHandle, LB_GETSEL, 4, 0), 0) << "the blank item";
    PressWithControl('C');
    std::vector<std::string> items = ReadListBox(LogWindowHandle);
    EXPECT_EQ(ClipboardText(), items[0] + "\r\n" + items[1] + "\r\n" + items[2] + "\r\n" + items[3] + "\r\n");
}

} // namespace

namespace {

// In front of the window's procedure: every repaint (painting let go)
// takes 40 ms longer, as on a system whose repaints cost more than one
// visit of the window may hold.
WNDPROC gSlowedProc = nullptr;
bool gPaintingOn = true;
int gRepaints = 0;

LRESULT CALLBACK SlowRepaintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETREDRAW) {
        gPaintingOn = wParam != 0;
        if (wParam) {
            gRepaints++;
            Sleep(40);
        }
    }
    return CallWindowProcA(gSlowedProc, window, message, wParam, lParam);
}

volatile LONG gStopWriting = 0;

DWORD WINAPI WriteSteadily(void *)
{
    for (int i = 0; !gStopWriting; i++) {
        AddLogLine(("steady " + std::to_string(i)).c_str());
        Sleep(1);
    }
    return 0;
}

} // namespace

// However long a repaint takes, the screen catches up while lines keep
// coming and once they stop: the window paces its repaints by their cost,
// it does not give them up.
TEST_F(LogWindow, ASlowRepaintIsPacedNotGivenUp)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    gSlowedProc = (WNDPROC)SetWindowLongPtrA(LogWindowHandle, GWLP_WNDPROC, (LONG_PTR)SlowRepaintProc);
    gRepaints = 0;
    gStopWriting = 0;
    HANDLE writer = CreateThread(nullptr, 0, WriteSteadily, nullptr, 0, nullptr);
    testhost::PumpFor(1500);
    int whileComing = gRepaints;
    InterlockedExchange(&gStopWriting, 1);
    WaitForSingleObject(writer, 60000);
    CloseHandle(writer);
    bool caughtUp = testhost::PumpUntil([] { return gPaintingOn; }, 3000);
    SetWindowLongPtrA(LogWindowHandle, GWLP_WNDPROC, (LONG_PTR)gSlowedProc);
    // At least every 200 ms or so while lines keep coming; a few are
    // enough to show that the repaints go on.
    EXPECT_GE(whileComing, 3);
    EXPECT_TRUE(caughtUp) << "painting is still held after the last line";
}
