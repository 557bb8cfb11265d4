// What the reader's real clicks and keys do in a full log with lines
// flowing, through the real DLL: they act on the line the screen showed
// under the pointer, whatever lines went into the list since the screen was
// last painted; a line that has left the list selects nothing and the
// caption says so.  And resuming from Pause keeps the reader's place.
#include "PluginTestSupport.h"
#include "ReaderActions.h"

#include <string>
#include <vector>

using testhost::PumpFor;
using testhost::PumpUntil;

namespace {

// Lines that keep coming from a decoding thread, an output Write record at
// a time, a millisecond apart, until told to stop.
struct Flow {
    Out_Module *out = nullptr;
    volatile LONG stop = 0;
    HANDLE thread = nullptr;

    static DWORD WINAPI Write(void *context)
    {
        static char block[576];
        Flow *flow = static_cast<Flow *>(context);
        while (!flow->stop) {
            flow->out->Write(block, sizeof block);
            Sleep(1);
        }
        return 0;
    }
    void Start() { thread = CreateThread(nullptr, 0, Write, this, 0, nullptr); }
    bool Stop()
    {
        InterlockedExchange(&stop, 1);
        bool ended = WaitForSingleObject(thread, PatienceMs) == WAIT_OBJECT_0;
        CloseHandle(thread);
        return ended;
    }
};

std::vector<std::string> SelectedTexts(const PluginHost &host)
{
    HWND log = host.LogWindow();
    std::vector<std::string> items = host.LogItems();
    std::vector<std::string> texts;
    for (size_t i = 0; i < items.size(); i++) {
        if (Selected(log, static_cast<int>(i)))
            texts.push_back(items[i]);
    }
    return texts;
}

// The screen made to show the list as it stands, and the line it shows in
// `row`.
std::string ShownInRow(const PluginHost &host, int row)
{
    HWND log = host.LogWindow();
    RedrawWindow(log, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return host.LogItems()[TopIndex(log) + row];
}

// 150 lines from the window's own thread, which go into the list at once
// while the screen waits for its next repaint.
void LinesGoInUnseen(PluginHost &host)
{
    for (int i = 0; i < 50; i++)
        host.Module()->SetVolume(i);
}

void SendKey(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

// A click of the mouse on the screen, in the middle of `row` of the log's
// rows; the pointer goes there first.  Handled when the window's thread
// next takes its messages.
void RealClick(HWND log, int row, bool shift = false)
{
    LRESULT height = SendMessageA(log, LB_GETITEMHEIGHT, 0, 0);
    POINT point = { 40, static_cast<LONG>(row * height + height / 2) };
    ClientToScreen(log, &point);
    SetCursorPos(point.x, point.y);
    if (shift)
        SendKey(VK_SHIFT, false);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof inputs[0]);
    if (shift)
        SendKey(VK_SHIFT, true);
}

// Handles messages until the input sent so far has been taken.
bool InputTaken()
{
    return PumpUntil([] { return GetQueueStatus(QS_INPUT) == 0; }, PatienceMs) &&
           (PumpFor(100), true);
}

// Full to the cap out of sight, then shown on top with its screen caught
// up, lines flowing.
::testing::AssertionResult FullAndFlowing(PluginHost &host, Flow *flow)
{
    Decoder decoder;
    ::testing::AssertionResult started = StartedWithWrites(host, &decoder);
    if (!started)
        return started;
    flow->out = decoder.out;
    if (!FilledToTheCap(host))
        return ::testing::AssertionFailure() << "the log did not fill to its cap";
    HWND log = host.LogWindow();
    ShowWindow(log, SW_SHOW);
    SetForegroundWindow(log);
    SetWindowPos(log, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    PumpFor(300);
    flow->Start();
    PumpFor(200);
    return ::testing::AssertionSuccess();
}

} // namespace

// Following at the cap, lines flowing from another thread and from the
// window's own: a click in the middle selects the line the screen showed
// there, not the one that moved there since; Down then moves one line from
// it, Shift+click selects the rows between; after End, a click on the top
// row selects the top row's line too.
TEST(LogClicks, AtTheCapAClickShiftClickAndDownActOnTheLinesTheScreenShowed)
{
    PluginHost host;
    Flow flow;
    ASSERT_TRUE(FullAndFlowing(host, &flow));
    HWND log = host.LogWindow();
    ASSERT_TRUE(FollowsTheNewestLine(log));

    std::string middle = ShownInRow(host, 10);
    LinesGoInUnseen(host);
    RealClick(log, 10);
    ASSERT_TRUE(InputTaken());
    EXPECT_EQ(SelectedTexts(host), std::vector<std::string>{ middle }) << "a click in the middle";

    std::vector<std::string> items = host.LogItems();
    size_t at = 0;
    while (at < items.size() && items[at] != middle)
        at++;
    ASSERT_LT(at + 3, items.size());
    SendKey(VK_DOWN, false);
    SendKey(VK_DOWN, true);
    ASSERT_TRUE(InputTaken());
    EXPECT_EQ(SelectedTexts(host), std::vector<std::string>{ items[at + 1] }) << "Down after the click";

    std::string lower = ShownInRow(host, 13);
    LinesGoInUnseen(host);
    RealClick(log, 13, true);
    ASSERT_TRUE(InputTaken());
    EXPECT_EQ(SelectedTexts(host), (std::vector<std::string>{ items[at + 1], items[at + 2], lower }))
        << "Shift+click";

    PressKey(log, VK_END);
    PumpFor(300);
    ASSERT_TRUE(FollowsTheNewestLine(log));
    std::string top = ShownInRow(host, 0);
    LinesGoInUnseen(host);
    RealClick(log, 0);
    ASSERT_TRUE(InputTaken());
    EXPECT_EQ(SelectedTexts(host), std::vector<std::string>{ top }) << "a click on the top row";
    EXPECT_EQ(testhost::WindowCaption(log).rfind(host.PluginName() + " - held, ", 0), 0u);
    ASSERT_TRUE(flow.Stop());
}

// Held at the top of a full log: the screen's top rows show lines that the
// flow pushes out of the list before the click is handled.  A click on one
// selects nothing, rather than the line that moved there, and says so.
TEST(LogClicks, AClickOnALineThatHasLeftTheListSelectsNothingAndSaysSo)
{
    PluginHost host;
    Flow flow;
    ASSERT_TRUE(FullAndFlowing(host, &flow));
    HWND log = host.LogWindow();
    SendMessageA(log, WM_VSCROLL, SB_TOP, 0);
    ShownInRow(host, 0);
    std::vector<std::string> before = SelectedTexts(host);
    LinesGoInUnseen(host);
    RealClick(log, 0);
    ASSERT_TRUE(InputTaken());
    EXPECT_EQ(SelectedTexts(host), before) << "the click selected another line";
    EXPECT_NE(testhost::WindowCaption(log).find(" - the line clicked has left the list"), std::string::npos)
        << testhost::WindowCaption(log);
    ASSERT_TRUE(flow.Stop());
}

// Paused after a click, the reader's line stays selected when the window
// resumes, with the lines that waited below it; End then follows again.
TEST(LogClicks, ResumeKeepsTheReadersHeldPlace)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    for (int i = 0; i < 20; i++)
        host.Module()->Pause();
    PumpFor(100);
    int at = TopIndex(log) + 2;
    ClickItem(log, at);
    std::string clicked = host.LogItems()[at];
    PressKey(log, VK_PAUSE);
    size_t before = host.LogItems().size();
    for (int i = 0; i < 5; i++)
        host.Module()->SetVolume(i);
    EXPECT_EQ(host.LogItems().size(), before);
    PressKey(log, VK_PAUSE);
    ASSERT_TRUE(PumpUntil([&] { return host.LogItems().size() == before + 15; }, PatienceMs));
    EXPECT_EQ(SelectedTexts(host), std::vector<std::string>{ clicked });
    EXPECT_EQ(host.LogItems()[at], clicked);
    EXPECT_FALSE(FollowsTheNewestLine(log));
    PumpFor(400);
    EXPECT_EQ(testhost::WindowCaption(log), host.PluginName() + " - held, 15 new lines");
    PressKey(log, VK_END);
    EXPECT_TRUE(FollowsTheNewestLine(log));
    EXPECT_EQ(testhost::WindowCaption(log), host.PluginName());
}
