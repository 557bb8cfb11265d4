// The log as the user reads it, through the real DLL: lines stand in the
// order in which they were written, whichever thread wrote them; the list
// is in its final state after every line; lines keep coming in however
// busy the player's thread is; and the screen catches up once they stop.
#include "PluginTestSupport.h"

#include <cstdio>
#include <string>
#include <vector>

using testhost::HasTimePrefix;
using testhost::StripTimePrefix;

namespace {

char gTrack[] = "C:\\Music\\Order.scr";
const DWORD PatienceMs = 60000;   // a bound against hanging, not a measure of speed

// A slave whose Play starts its decoding thread and waits for it without
// handling messages: every Write record is written while the player's
// thread is inside Play, before Play's result line.
void DecodeWithinPlay(SlaveCall, void *context)
{
    Decoder *decoder = static_cast<Decoder *>(context);
    StartDecoder(decoder);
    EndDecoder(decoder);
}

// The first index of a line from `from` on, or -1.
int IndexOf(const std::vector<std::string> &lines, const std::string &line, int from = 0)
{
    for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < lines.size(); i++) {
        if (lines[i] == line)
            return static_cast<int>(i);
    }
    return -1;
}

// Handles messages until the log's last line is `line`.
bool PumpUntilLastLine(const PluginHost &host, const std::string &line)
{
    return testhost::PumpUntil(
        [&] {
            std::vector<std::string> lines = host.LogLines();
            return !lines.empty() && lines.back() == line;
        },
        PatienceMs);
}

// What the list shows after a line: the blank item last, the newest log
// line alone selected, the end of the list in view.  Empty when all holds.
std::string ListStateProblem(HWND log)
{
    int count = static_cast<int>(SendMessageA(log, LB_GETCOUNT, 0, 0));
    if (count < 2)
        return "no log line";
    std::vector<std::string> items = testhost::ReadListBox(log);
    if (!items.back().empty())
        return "the last item is not the blank one: " + items.back();
    if (SendMessageA(log, LB_GETSELCOUNT, 0, 0) != 1 || SendMessageA(log, LB_GETSEL, count - 2, 0) <= 0)
        return "the newest line is not the only one selected";
    RECT item, client;
    SendMessageA(log, LB_GETITEMRECT, count - 1, reinterpret_cast<LPARAM>(&item));
    GetClientRect(log, &client);
    int top = static_cast<int>(SendMessageA(log, LB_GETTOPINDEX, 0, 0));
    if (top > count - 2 || item.bottom > client.bottom)
        return "the end of the list is not in view (top index " + std::to_string(top) + " of " +
               std::to_string(count) + ")";
    return "";
}

} // namespace

// The decoder's records come in while the player's thread waits inside
// Play; they stand inside Play's record, before its result, and before the
// next call's record, not behind them.  (So many lines may be more than
// the player's thread moves in at one of its own lines: then its lines
// wait their turn behind them for the window's next visit.)
TEST(LogOrder, ADecodersRecordsStandBeforeTheMainThreadsNextLines)
{
    PluginHost host;
    Decoder decoder;
    ASSERT_TRUE(StartedWithWrites(host, &decoder));
    decoder.writes = 200;
    SlaveScript *script = ScriptOf(host);
    script->hooks[SlaveCallIndex(SlaveCall::Play)] = DecodeWithinPlay;
    script->hookContexts[SlaveCallIndex(SlaveCall::Play)] = &decoder;

    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    host.Module()->Pause();
    std::vector<std::string> lines;
    ASSERT_TRUE(testhost::PumpUntil(
        [&] {
            lines = host.LogLines();
            return IndexOf(lines, "Input::Pause()") >= 0 && lines.back() == " ";
        },
        PatienceMs));

    int play = IndexOf(lines, "Input::Play( char * fn )");
    int pause = IndexOf(lines, "Input::Pause()");
    ASSERT_GE(play, 0);
    ASSERT_GT(pause, play + 5);
    std::vector<std::string> expected = { "Input::Play( char * fn )" };
    expected.insert(expected.end(), 200, "Output::Write( char * data, int size )");
    expected.push_back("Input::Pause()");
    EXPECT_EQ(HeaderLines(LinesFrom(lines, play)), expected);
    EXPECT_EQ(lines[play + 2], "Output::Write( char * data, int size )");
    // The last Write's record, then Play's result and closing line.
    EXPECT_EQ(LinesFrom(std::vector<std::string>(lines.begin(), lines.begin() + pause), pause - 5),
              (std::vector<std::string>{ "   size = 1199", "result = 0", " ", "result = 0", " " }));
}

// Lines from both threads at once: the time prefixes never step back down
// the list, and each thread's lines keep their order.
TEST(LogOrder, TimePrefixesNeverStepBackAcrossThreads)
{
    PluginHost host;
    Decoder decoder;
    ASSERT_TRUE(StartedWithWrites(host, &decoder));
    ShowWindow(host.LogWindow(), SW_HIDE);
    decoder.writes = 600;
    decoder.pauseMs = 1;
    StartDecoder(&decoder);
    // The player's thread logs too, at about the same pace, while the
    // decoder writes and while its lines wait for the window.
    int calls = 0;
    while (WaitForSingleObject(decoder.thread, 1) == WAIT_TIMEOUT) {
        host.Module()->SetVolume(calls++);
        if (calls % 16 == 0)
            testhost::PumpMessages();
    }
    ASSERT_TRUE(EndDecoder(&decoder));
    host.Module()->SetPan(-1);

    std::vector<std::string> items = host.LogItems();
    std::string previous;
    // The cap may have pushed out each thread's oldest lines; from its
    // oldest kept line on, each one's lines follow without a gap.
    int nextSize = -1, nextVolume = -1;
    for (size_t i = 0; i + 1 < items.size(); i++) {
        ASSERT_TRUE(HasTimePrefix(items[i])) << items[i];
        std::string time = items[i].substr(0, 8);
        ASSERT_GE(time, previous) << "item " << i << " steps back in time";
        previous = time;
        int value = 0;
        std::string line = StripTimePrefix(items[i]);
        if (sscanf(line.c_str(), "   size = %d", &value) == 1) {
            if (nextSize >= 0) {
                ASSERT_EQ(value, nextSize) << "the decoder's lines out of order";
            }
            nextSize = value + 1;
        } else if (sscanf(line.c_str(), "   volume = %d", &value) == 1) {
            if (nextVolume >= 0) {
                ASSERT_EQ(value, nextVolume) << "the player's lines out of order";
            }
            nextVolume = value + 1;
        }
    }
    EXPECT_EQ(nextSize, 1000 + 600);
    EXPECT_EQ(nextVolume, calls);
}

namespace {

struct StateCheck {
    HWND log = nullptr;
    std::vector<std::string> before;
    std::string problem = "not checked";
};

// Inside the call the list is as it was before it: the call's record
// waits for the window's own visit.
void CheckListInsideCall(SlaveCall, void *context)
{
    StateCheck *check = static_cast<StateCheck *>(context);
    std::vector<std::string> items = testhost::ReadListBox(check->log);
    check->problem = items == check->before ? "" : "the list changed inside the player's call";
}

} // namespace

// In the visible window, with painting held while lines go in: after each
// delivery the list is exactly as if every line had been put in by itself.
// The player's call does no work of the list: its record goes in at the
// window's next visit, behind everything before it.
TEST(LogOrder, TheListIsInItsFinalStateAfterEveryDeliveryAndNoneInsideACall)
{
    PluginHost host;
    Decoder decoder;
    ASSERT_TRUE(StartedWithWrites(host, &decoder));
    HWND log = host.LogWindow();
    ASSERT_TRUE(IsWindowVisible(log));
    host.LogItems();
    EXPECT_EQ(ListStateProblem(log), "") << "after the banner";

    StateCheck check;
    check.log = log;
    check.before = testhost::ReadListBox(log);
    SlaveScript *script = ScriptOf(host);
    script->hooks[SlaveCallIndex(SlaveCall::Play)] = CheckListInsideCall;
    script->hookContexts[SlaveCallIndex(SlaveCall::Play)] = &check;
    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    EXPECT_EQ(check.problem, "") << "inside Play";
    std::vector<std::string> shown = host.LogItems();
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(StripTimePrefix(shown[shown.size() - 4]), "   fn = \"C:\\Music\\Order.scr\"");
    EXPECT_EQ(ListStateProblem(log), "") << "after Play's record came in";

    // Old lines selected and the list scrolled up by messages, not by the
    // reader (whose place would hold): lines from another thread then
    // move the view and the selection back to the newest.
    SendMessageA(log, LB_SETSEL, TRUE, 0);
    SendMessageA(log, LB_SETTOPINDEX, 0, 0);
    decoder.writes = 150;
    StartDecoder(&decoder);
    ASSERT_TRUE(EndDecoder(&decoder));
    // The banner, Init, Play, the Write records, the blank item.
    const LRESULT items = 6 + 2 + 4 + 150 * 5 + 1;
    ASSERT_TRUE(testhost::PumpUntil([&] { return SendMessageA(log, LB_GETCOUNT, 0, 0) >= items; },
                                    PatienceMs));
    EXPECT_EQ(ListStateProblem(log), "") << "after a delivery";
    EXPECT_EQ(SendMessageA(log, LB_GETCOUNT, 0, 0), items);
}

namespace {

const UINT WM_PLAYER_CHUNK = WM_APP + 7;

// A player that works in self-posted chunks: every chunk posts the next,
// so the thread's queue always holds a posted message and no timer tick is
// ever made.
LRESULT CALLBACK ChunkedPlayerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PLAYER_CHUNK) {
        PostMessageA(window, WM_PLAYER_CHUNK, 0, 0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateChunkedPlayerWindow()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ChunkedPlayerProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ChunkedPlayer";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "ChunkedPlayer", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// The number of Write records in the list.
int WritesShown(const PluginHost &host)
{
    std::vector<std::string> items = testhost::ReadListBox(host.LogWindow());
    int writes = 0;
    for (const std::string &item : items)
        writes += StripTimePrefix(item) == "Output::Write( char * data, int size )";
    return writes;
}

} // namespace

// A player whose queue always holds a posted message still sees every
// line soon after it was written (it saw 5 lines a second when the window
// waited for a timer tick).
TEST(LogOrder, LinesComeInWhileThePlayersQueueAlwaysHoldsAPostedMessage)
{
    PluginHost host;
    Decoder decoder;
    ASSERT_TRUE(StartedWithWrites(host, &decoder));
    HWND player = CreateChunkedPlayerWindow();
    ASSERT_NE(player, nullptr);
    PostMessageA(player, WM_PLAYER_CHUNK, 0, 0);

    decoder.writes = 400;
    decoder.pauseMs = 1;
    StartDecoder(&decoder);
    DWORD writerEnded = 0, lastArrived = 0, start = GetTickCount();
    int shown = 0;
    while (GetTickCount() - start < PatienceMs) {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        if (!writerEnded && WaitForSingleObject(decoder.thread, 0) == WAIT_OBJECT_0)
            writerEnded = GetTickCount();
        int now = WritesShown(host);
        if (now > shown) {
            shown = now;
            lastArrived = GetTickCount();
        }
        if (shown == decoder.writes || (writerEnded && GetTickCount() - writerEnded > 5000))
            break;
    }
    ASSERT_TRUE(EndDecoder(&decoder));
    DestroyWindow(player);
    EXPECT_EQ(shown, decoder.writes);
    ASSERT_NE(writerEnded, 0u);
    // Within 100 ms on an idle machine; a second leaves room for a busy one.
    RecordProperty("LastLineAfterWriterMs", static_cast<int>(lastArrived - writerEnded));
    EXPECT_LT(static_cast<long>(lastArrived - writerEnded), 1000L)
        << "the last line came " << static_cast<long>(lastArrived - writerEnded)
        << " ms after the writer ended";
}


namespace {

DWORD WINAPI WriteOneLine(void *context)
{
    static_cast<Out_Module *>(context)->SetPan(-55);
    return 0;
}

} // namespace

namespace {

struct SteadyWriter {
    Out_Module *out;
    volatile LONG stop;
};

// Past the sink's wait for a visit the window said it would make: a line
// written then wakes the window again, as the visit may be held back.
const DWORD LastLineAfterMs = 400;

// A line a millisecond until told to stop, then, a while later, one last
// line.
DWORD WINAPI WriteSteadilyThenOnce(void *context)
{
    SteadyWriter *writer = static_cast<SteadyWriter *>(context);
    for (int i = 0; !writer->stop; i++) {
        writer->out->SetVolume(i);
        Sleep(1);
    }
    Sleep(LastLineAfterMs);
    writer->out->SetPan(-55);
    return 0;
}

} // namespace

// While a writer logs steadily the window looks again at every tick of its
// timer instead of being woken for each line.  Then the player turns busy
// with posted messages (no timer tick comes now), and the writer writes one
// last line.  That line must not wait for the player to calm down.  (A line
// written within the sink's wait for the visit the window said it would
// make, right as the player turns busy, waits until the player's queue
// empties or another line comes: nothing of the relay's watches the queue
// by the clock, as a hook or a thread of its own would cost the player.)
TEST(LogOrder, ALineWrittenAsThePlayerTurnsBusyStillComesIn)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    SteadyWriter steady = { ScriptOf(host)->module->outMod, 0 };
    HANDLE writer = CreateThread(nullptr, 0, WriteSteadilyThenOnce, &steady, 0, nullptr);
    testhost::PumpFor(150);

    HWND player = CreateChunkedPlayerWindow();
    ASSERT_NE(player, nullptr);
    PostMessageA(player, WM_PLAYER_CHUNK, 0, 0);
    InterlockedExchange(&steady.stop, 1);
    ASSERT_EQ(WaitForSingleObject(writer, PatienceMs), WAIT_OBJECT_0);
    CloseHandle(writer);
    DWORD start = GetTickCount();
    bool shown = false;
    while (!shown && GetTickCount() - start < 2000 + LastLineAfterMs) {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        std::vector<std::string> items = testhost::ReadListBox(host.LogWindow());
        shown = items.size() >= 3 && StripTimePrefix(items[items.size() - 3]) == "   p = -55";
    }
    DWORD waited = GetTickCount() - start;
    DestroyWindow(player);
    EXPECT_TRUE(shown) << "the last line did not come while the player was busy";
    EXPECT_LT(waited, 1000u + LastLineAfterMs);
}

// A wake-up that cannot be posted (the thread's queue is full) is not left
// for a later line: the line comes in once the player has worked off its
// queue, with no other line written after it.
TEST(LogOrder, ALineWhoseWakeUpCouldNotBePostedStillComesIn)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    testhost::PumpMessages();
    Out_Module *out = ScriptOf(host)->module->outMod;

    HWND player = CreateChunkedPlayerWindow();
    ASSERT_NE(player, nullptr);
    int queued = 0;
    while (queued < 20000 && PostMessageA(player, WM_NULL, 0, 0))
        queued++;
    if (queued == 20000) {
        DestroyWindow(player);
        testhost::PumpMessages();
        GTEST_SKIP() << "this platform's queue took 20,000 posted messages (Wine has no limit): "
                        "a wake-up cannot be made to fail here";
    }

    HANDLE writer = CreateThread(nullptr, 0, WriteOneLine, out, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(writer, PatienceMs), WAIT_OBJECT_0);
    CloseHandle(writer);
    ASSERT_TRUE(PumpUntilLastLine(host, " "));
    std::vector<std::string> lines = host.LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "   p = -55");
    DestroyWindow(player);
}

namespace {

const COLORREF Marker = RGB(255, 0, 255);

using testhost::PumpFor;

// Paints the list's client area in the marker colour from outside, then
// asks the list to paint itself: true when the marker is gone, that is
// when the list paints (its painting is not held).
void PaintMarker(HWND log);
bool MarkerGone(HWND log);

bool ListPaintsItself(HWND log)
{
    PaintMarker(log);
    InvalidateRect(log, nullptr, TRUE);
    UpdateWindow(log);
    GdiFlush();
    return MarkerGone(log);
}

} // namespace

// Lines go in with painting held, and the screen catches up once they
// stop: shortly after the last line the list paints itself again.
TEST(LogOrder, TheScreenCatchesUpAfterTheLastLine)
{
    PluginHost host;
    Decoder decoder;
    ASSERT_TRUE(StartedWithWrites(host, &decoder));
    HWND log = host.LogWindow();
    PumpFor(200);   // the banner's lines painted
    // The check itself: a list whose painting is held keeps the marker.
    SendMessageA(log, WM_SETREDRAW, FALSE, 0);
    ASSERT_FALSE(ListPaintsItself(log)) << "the marker cannot tell held painting apart";
    SendMessageA(log, WM_SETREDRAW, TRUE, 0);
    ASSERT_TRUE(ListPaintsItself(log));

    decoder.writes = 300;
    StartDecoder(&decoder);
    while (WaitForSingleObject(decoder.thread, 0) == WAIT_TIMEOUT) {
        host.Module()->SetVolume(7);   // main-thread lines among them
        testhost::PumpMessages();
    }
    ASSERT_TRUE(EndDecoder(&decoder));
    host.Module()->SetPan(3);
    PumpFor(200);   // the player handles its messages for a moment
    EXPECT_EQ(ListStateProblem(log), "");
    EXPECT_TRUE(ListPaintsItself(log)) << "painting is still held after the last line";
}

namespace {

struct VolumeWriter {
    Out_Module *out;
    volatile LONG stop;
    volatile LONG last;   // the newest number written
};

// A SetVolume record every 5 ms, each with the next number, until told to
// stop: lines that keep coming.
DWORD WINAPI WriteVolumesSteadily(void *context)
{
    VolumeWriter *writer = static_cast<VolumeWriter *>(context);
    for (LONG i = 1; !writer->stop; i++) {
        writer->out->SetVolume(i);
        InterlockedExchange(&writer->last, i);
        Sleep(5);
    }
    return 0;
}

// Paints the marker over the list's client area from outside, without
// asking the list to paint.
void PaintMarker(HWND log)
{
    RECT client;
    GetClientRect(log, &client);
    HDC dc = GetDC(log);
    HBRUSH brush = CreateSolidBrush(Marker);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    GdiFlush();
    ReleaseDC(log, dc);
}

// The list has painted itself over the marker.
bool MarkerGone(HWND log)
{
    RECT client;
    GetClientRect(log, &client);
    HDC dc = GetDC(log);
    COLORREF pixel = GetPixel(dc, client.right / 2, client.bottom / 2);
    ReleaseDC(log, dc);
    return pixel != Marker;
}

// The number of the newest "   v = N" line in the list, or 0.
LONG NewestVolume(HWND log)
{
    std::vector<std::string> items = testhost::ReadListBox(log);
    for (size_t i = items.size(); i-- > 0;) {
        int value = 0;
        if (sscanf(StripTimePrefix(items[i]).c_str(), "   v = %d", &value) == 1)
            return value;
    }
    return 0;
}

double MillisecondsSince(const LARGE_INTEGER &start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (now.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
}

} // namespace

// While lines keep coming the list paints only now and then, paced by
// what a repaint costs; but each time the screen shows, within the bound,
// a line at least as new as the newest one written when the marker was
// painted: the marker goes only when the list paints itself, and the
// newest line it then holds is read.
TEST(LogOrder, TheNewestLineReachesTheScreenWhileLinesKeepComing)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    HWND log = host.LogWindow();
    PumpFor(200);
    VolumeWriter writer = { ScriptOf(host)->module->outMod, 0, 0 };
    HANDLE thread = CreateThread(nullptr, 0, WriteVolumesSteadily, &writer, 0, nullptr);
    PumpFor(200);

    double longest = 0;
    for (int round = 0; round < 8; round++) {
        LONG written = writer.last;
        LARGE_INTEGER marked;
        QueryPerformanceCounter(&marked);
        PaintMarker(log);
        bool shown = false;
        while (!shown && MillisecondsSince(marked) < 5000) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
            testhost::PumpMessages();
            if (!MarkerGone(log))
                continue;
            // A paint of older lines: the marker goes back on.
            shown = NewestVolume(log) >= written;
            if (!shown)
                PaintMarker(log);
        }
        ASSERT_TRUE(shown) << "round " << round << ": the screen never showed line " << written;
        double waited = MillisecondsSince(marked);
        if (waited > longest)
            longest = waited;
        PumpFor(30);
    }
    InterlockedExchange(&writer.stop, 1);
    ASSERT_EQ(WaitForSingleObject(thread, PatienceMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    RecordProperty("LongestScreenWaitMs", static_cast<int>(longest));
    // Within 250 ms on an idle machine; twice that leaves room for a busy one.
    EXPECT_LT(longest, 500.0);
}
