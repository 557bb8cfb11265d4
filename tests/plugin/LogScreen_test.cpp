// What the screen shows of the log window, through the real DLL: pictures
// of the screen itself (BitBlt from the screen's DC), compared row by row
// with the list's items.  No picture may show a row that is not in the
// list at that place, a row twice, or a selection bar or a focus line that
// the list does not have: while lines flow (the screen may lag the list,
// showing it as it was a moment ago), while the reader's view is held, and
// after a resize, a maximise and a restore.
#include "PluginTestSupport.h"
#include "ReaderActions.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using testhost::PumpFor;

namespace {

// A picture of the list's client area, 32 bits a pixel, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Copies `height` rows of `width` pixels from the DC at (x, y).
Picture Copy(HDC source, int x, int y, int width, int height)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<size_t>(width) * height, 0);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
    GdiFlush();
    memcpy(picture.pixels.data(), bits, picture.pixels.size() * 4);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return picture;
}

// The screen's pixels where the list's client area is.
Picture ScreenPicture(HWND log)
{
    GdiFlush();
    RECT client;
    GetClientRect(log, &client);
    POINT origin = { 0, 0 };
    ClientToScreen(log, &origin);
    HDC screen = GetDC(nullptr);
    Picture picture = Copy(screen, origin.x, origin.y, client.right, client.bottom);
    ReleaseDC(nullptr, screen);
    return picture;
}

// What one row of the list shows: an item's text, or nothing below the
// items; selected or not; with the focus line or not.
struct Row {
    bool item = false;
    std::wstring text;
    bool selected = false;
    bool focus = false;
};

std::wstring ItemText(HWND log, int index)
{
    LRESULT length = SendMessageW(log, LB_GETTEXTLEN, index, 0);
    std::wstring text(length > 0 ? length + 1 : 1, L'\0');
    SendMessageW(log, LB_GETTEXT, index, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(wcslen(text.c_str()));
    return text;
}

// The row as a list box draws it (the system's colours, the text one pixel
// in, the focus line round the row), into a picture of its own.
class RowPainter {
public:
    explicit RowPainter(HWND log) : log_(log)
    {
        RECT client;
        GetClientRect(log, &client);
        width_ = client.right;
        height_ = static_cast<int>(SendMessageA(log, LB_GETITEMHEIGHT, 0, 0));
        HDC screen = GetDC(nullptr);
        memory_ = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        bitmap_ = CreateDIBSection(memory_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        oldBitmap_ = SelectObject(memory_, bitmap_);
        oldFont_ = SelectObject(memory_, reinterpret_cast<HFONT>(SendMessageA(log, WM_GETFONT, 0, 0)));
    }
    ~RowPainter()
    {
        SelectObject(memory_, oldFont_);
        SelectObject(memory_, oldBitmap_);
        DeleteObject(bitmap_);
        DeleteDC(memory_);
    }
    RowPainter(const RowPainter &) = delete;
    RowPainter &operator=(const RowPainter &) = delete;

    int RowHeight() const { return height_; }

    // True when the picture's row at `top` (clipped to the picture) shows `row`.
    bool Shows(const Picture &picture, int top, const Row &row)
    {
        RECT rect = { 0, 0, width_, height_ };
        SetBkColor(memory_, GetSysColor(row.selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        SetTextColor(memory_, GetSysColor(row.selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        ExtTextOutW(memory_, 1, 0, ETO_OPAQUE | ETO_CLIPPED, &rect, row.item ? row.text.c_str() : nullptr,
                    row.item ? static_cast<UINT>(row.text.size()) : 0, nullptr);
        if (row.focus)
            DrawFocusRect(memory_, &rect);
        GdiFlush();
        const uint32_t *drawn = static_cast<const uint32_t *>(bits_);
        int differing = 0;
        for (int y = 0; y < height_ && top + y < picture.height; y++) {
            for (int x = 0; x < width_ && x < picture.width; x++) {
                uint32_t a = picture.At(x, top + y) & 0xFFFFFF, b = drawn[y * width_ + x] & 0xFFFFFF;
                if (a == b)
                    continue;
                int worst = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
                    worst = d > worst ? d : worst;
                }
                if (worst > ChannelTolerance)
                    differing++;
            }
        }
        return differing <= PixelTolerance;
    }

    // The smallest number of differing pixels, for a failure's message.
    static const int ChannelTolerance = 48;
    static const int PixelTolerance = 4;

private:
    HWND log_;
    int width_ = 0;
    int height_ = 1;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    void *bits_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    HGDIOBJ oldFont_ = nullptr;
};

// Whether the picture's row shows `row`, with or without the focus line
// when the row may carry it: the system may hide focus lines until the
// keyboard is used.
bool RowShown(RowPainter &painter, const Picture &picture, int r, Row row, bool mayHaveFocus)
{
    row.focus = false;
    if (painter.Shows(picture, r * painter.RowHeight(), row))
        return true;
    row.focus = mayHaveFocus;
    return mayHaveFocus && painter.Shows(picture, r * painter.RowHeight(), row);
}

int RowsInPicture(const RowPainter &painter, const Picture &picture)
{
    return (picture.height + painter.RowHeight() - 1) / painter.RowHeight();
}

// "" when the screen shows the list as it stands now, row by row: each
// item at its place with its selection, the focus line on the caret only.
std::string ScreenShowsTheList(HWND log)
{
    Picture picture = ScreenPicture(log);
    RowPainter painter(log);
    int count = static_cast<int>(SendMessageA(log, LB_GETCOUNT, 0, 0));
    int top = TopIndex(log);
    int caret = static_cast<int>(SendMessageA(log, LB_GETCARETINDEX, 0, 0));
    bool focused = GetFocus() == log;
    for (int r = 0; r < RowsInPicture(painter, picture); r++) {
        int index = top + r;
        Row row;
        row.item = index < count;
        if (row.item) {
            row.text = ItemText(log, index);
            row.selected = Selected(log, index);
        }
        if (!RowShown(painter, picture, r, row, focused && index == caret))
            return "row " + std::to_string(r) + " does not show item " + std::to_string(index) + ", " +
                   testhost::Utf8FromWide(row.text);
    }
    return "";
}

// How long a quiet window may take to show its list: the lines still on
// their way come in, and a repaint follows them.  A bound against hanging;
// a loaded machine takes longer than a fixed pause of some hundred
// milliseconds gave it.
const DWORD SettleMs = 10000;

// Handles the window's messages until the screen shows the list as it
// stands; "" when it did, or the last problem seen.
std::string ScreenSettlesOnTheList(HWND log)
{
    std::string problem;
    testhost::PumpUntil([&] { return (problem = ScreenShowsTheList(log)).empty(); }, SettleMs, 20);
    return problem;
}

// When the line at `index` was written, in milliseconds of the day, as its
// prefix shows it: the screen tests show the milliseconds (ShownWithTime).
long long WrittenAtMs(HWND log, int index)
{
    std::wstring text = ItemText(log, index);
    if (text.size() < 12 || text[8] != L'.')
        return 0;
    long long seconds = ((text[0] - L'0') * 10 + (text[1] - L'0')) * 3600 +
                        ((text[3] - L'0') * 10 + (text[4] - L'0')) * 60 + (text[6] - L'0') * 10 + (text[7] - L'0');
    return seconds * 1000 + (text[9] - L'0') * 100 + (text[10] - L'0') * 10 + (text[11] - L'0');
}

// The lines' prefix with milliseconds, for WrittenAtMs.
void ShownWithTime(PluginHost &host)
{
    testhost::WriteSwitch(host, "bShowMilliseconds", true);
}

// How long before the newest line of the list the line at `index` was
// written.
long long WrittenBeforeTheNewestMs(HWND log, int index, int count)
{
    const long long DayMs = 86400000;
    return ((WrittenAtMs(log, count - 2) - WrittenAtMs(log, index)) % DayMs + DayMs) % DayMs;
}

// "" when the screen shows the end of the list as it stood at some moment
// while the lines of the last `patienceMs` came in: as the list follows
// its newest line, that line selected (the focus line on it) above the
// blank item, and the lines before it above.  The lines come in at the
// end only, so the list then was the first lines of the list now (less
// those the cap pushed out since).
std::string ScreenShowsTheEndAsItWas(HWND log, long long patienceMs)
{
    Picture picture = ScreenPicture(log);
    RowPainter painter(log);
    int count = static_cast<int>(SendMessageA(log, LB_GETCOUNT, 0, 0));
    bool focused = GetFocus() == log;
    int fullRows = picture.height / painter.RowHeight();
    int rows = RowsInPicture(painter, picture);
    // Which line count it was: the one whose end every row shows.
    int best = -1, bestRows = -1;
    long long bestBehind = 0;
    for (int lines = count - 1; lines >= fullRows && lines >= 1; lines--) {
        long long behind = WrittenBeforeTheNewestMs(log, lines - 1, count);
        if (behind > patienceMs)
            break;
        int top = lines + 1 - fullRows;
        int matched = 0;
        for (int r = fullRows - 2; r >= 0; r--, matched++) {
            Row row;
            row.item = true;
            row.text = ItemText(log, top + r);
            row.selected = top + r == lines - 1;
            if (!RowShown(painter, picture, r, row, focused && row.selected))
                break;
        }
        for (int r = fullRows - 1; matched == fullRows - 1 && r < rows; r++) {
            Row row;
            row.item = r == fullRows - 1;   // the blank item, then nothing
            if (!RowShown(painter, picture, r, row, false))
                break;
            if (r == rows - 1)
                return "";
        }
        if (matched > bestRows) {
            best = lines;
            bestRows = matched;
            bestBehind = behind;
        }
    }
    return "the screen shows no end of the list as it stood in the last " + std::to_string(patienceMs) +
           " ms of lines; at best the " + std::to_string(bestRows) + " rows above the newest line of " +
           std::to_string(best) + " lines, written " + std::to_string(bestBehind) + " ms before the newest";
}

// Lines that keep coming from a decoding thread while the test looks, an
// output Write record (five lines) at a time, until told to stop.
struct Flow {
    Out_Module *out = nullptr;
    DWORD pauseMs = 0;
    volatile LONG stop = 0;
    HANDLE thread = nullptr;

    static DWORD WINAPI Write(void *context)
    {
        static char block[576];
        Flow *flow = static_cast<Flow *>(context);
        while (!flow->stop) {
            flow->out->Write(block, sizeof block);
            if (flow->pauseMs)
                Sleep(flow->pauseMs);
        }
        return 0;
    }
    void Start(DWORD pause)
    {
        pauseMs = pause;
        thread = CreateThread(nullptr, 0, Write, this, 0, nullptr);
    }
    bool Stop()
    {
        InterlockedExchange(&stop, 1);
        bool ended = WaitForSingleObject(thread, PatienceMs) == WAIT_OBJECT_0;
        CloseHandle(thread);
        return ended;
    }
};

// Started with the output's writes logged, the flow's lines to come from
// that output.
::testing::AssertionResult StartedWithFlow(PluginHost &host, Flow *flow)
{
    Decoder decoder;
    ::testing::AssertionResult started = StartedWithWrites(host, &decoder);
    flow->out = decoder.out;
    return started;
}

// Started with the flow's output, the log filled to its cap out of sight,
// then shown, with its screen caught up.
::testing::AssertionResult FullAndShownWithFlow(PluginHost &host, Flow *flow)
{
    ::testing::AssertionResult started = StartedWithFlow(host, flow);
    if (!started)
        return started;
    if (!FilledToTheCap(host))
        return ::testing::AssertionFailure() << "the log did not fill to its cap";
    ShowWindow(host.LogWindow(), SW_SHOWNOACTIVATE);
    PumpFor(300);
    return ::testing::AssertionSuccess();
}

// How far the screen may be behind the list while lines flow, in the time
// between the lines' writing.  The window repaints at least every 200 ms
// while lines keep coming, and the test holds the window's thread while
// it judges a picture: at thousands of lines a second that is many
// hundred lines (a bound in lines failed one run in two), so the bound is
// in time.  Measured on a machine loaded past its cores, the screen was
// at most 340 ms behind; one that stops following for a whole change
// (ten pictures, 60 ms or more apart) ends further behind than this.
const long long ScreenLagMs = 600;

// Ten pictures while the lines flow, each judged by `problem` ("" when
// the picture is right), then the window is resized and looked at, then
// maximised, then restored.  Each picture follows a pump of the window's
// messages: one taken in the same frame as the change could not be right
// on any system, as the new area is painted at the window's next paint
// and reaches the screen at the next frame of the system's compositor
// (under Wine, when the window's surface goes to the X server).
template <typename Problem>
void LookAsTheWindowChanges(HWND log, Problem problem)
{
    auto look = [&](const char *when) {
        for (int i = 0; i < 10; i++) {
            PumpFor(60);
            EXPECT_EQ(problem(), "") << when;
        }
    };
    look("flowing");
    SetWindowPos(log, nullptr, 0, 0, 520, 360, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    look("after a resize");
    ShowWindow(log, SW_MAXIMIZE);
    look("maximised");
    ShowWindow(log, SW_RESTORE);
    look("restored");
}

} // namespace

// The check itself: a quiet window shows its list; a picture of another
// row at a place is told apart.
TEST(LogScreen, ThePicturesTellTheRightRowsFromShiftedOnes)
{
    PluginHost host;
    ShownWithTime(host);
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    for (int i = 0; i < 40; i++)
        host.Module()->SetVolume(i);
    testhost::CatchUpLogWindow(log);
    EXPECT_EQ(ScreenSettlesOnTheList(log), "");
    EXPECT_EQ(ScreenShowsTheEndAsItWas(log, 0), "");
    // Scrolled by one row behind the list's back: the picture no longer
    // shows the list.
    SendMessageA(log, WM_SETREDRAW, FALSE, 0);
    SendMessageA(log, LB_SETTOPINDEX, TopIndex(log) - 3, 0);
    EXPECT_NE(ScreenShowsTheList(log), "");
    SendMessageA(log, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(log, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_EQ(ScreenSettlesOnTheList(log), "");   // once its pixels reach the screen
}

// While lines flow the window follows: every picture shows the end of the
// list as it was a moment ago, before and after a resize, a maximise and a
// restore.
TEST(LogScreen, WhileLinesFlowEveryPictureShowsTheEndOfTheList)
{
    PluginHost host;
    ShownWithTime(host);
    Flow flow;
    ASSERT_TRUE(StartedWithFlow(host, &flow));
    HWND log = host.LogWindow();
    for (int i = 0; i < 30; i++)
        host.Module()->SetVolume(i);
    testhost::CatchUpLogWindow(log);
    flow.Start(1);
    // The screen may be some way behind the list (its repaints are paced
    // by what they cost the player's thread, more so on a loaded machine):
    // any moment of the last ScreenLagMs will do, as long as the picture
    // shows the list as it stood then.
    LookAsTheWindowChanges(log, [&] { return ScreenShowsTheEndAsItWas(log, ScreenLagMs); });
    ASSERT_TRUE(flow.Stop());
    EXPECT_EQ(ScreenSettlesOnTheList(log), "");
}

// With the reader's place held at the cap, the oldest lines go and the
// lines in view stay where they are: every picture shows the list as it
// stands, also after a resize, a maximise and a restore.
TEST(LogScreen, WhileTheViewIsHeldAtTheCapEveryPictureShowsTheList)
{
    PluginHost host;
    ShownWithTime(host);
    Flow flow;
    ASSERT_TRUE(FullAndShownWithFlow(host, &flow));
    HWND log = host.LogWindow();
    SendMessageA(log, LB_SETTOPINDEX, 9000, 0);
    SendMessageA(log, WM_VSCROLL, SB_LINEDOWN, 0);
    ClickItem(log, TopIndex(log) + 3);
    PumpFor(100);
    flow.Start(2);   // fewer lines than push the reader's out
    LookAsTheWindowChanges(log, [&] { return ScreenShowsTheList(log); });
    ASSERT_TRUE(flow.Stop());
    EXPECT_EQ(SelectedCount(log), 1);
}

// Following a full list while lines flow from a decoding thread and, one
// at a time, from the window's own thread: every line pushes out the
// oldest, the first line in view keeps its index, and every picture shows
// the end of the list as it was a moment ago.
TEST(LogScreen, WhileLinesFlowAtTheCapEveryPictureShowsTheEndOfTheList)
{
    PluginHost host;
    ShownWithTime(host);
    Flow flow;
    ASSERT_TRUE(FullAndShownWithFlow(host, &flow));
    HWND log = host.LogWindow();
    flow.Start(1);
    int volume = 0;
    LookAsTheWindowChanges(log, [&] {
        for (int i = 0; i < 10; i++)
            host.Module()->SetVolume(volume++ % 256);
        return ScreenShowsTheEndAsItWas(log, ScreenLagMs);
    });
    ASSERT_TRUE(flow.Stop());
    EXPECT_EQ(ScreenSettlesOnTheList(log), "");
    EXPECT_EQ(SelectedCount(log), 1);
}

namespace {

// Pictures of the screen where the window's client area is, taken by a
// thread of their own at any moment of the window's thread's work (as a
// person or another program sees the screen), not between its messages.
struct PictureTaker {
    POINT origin = {};
    int width = 0;
    int height = 0;
    volatile int count = 0;
    DWORD apartMs = 0;
    std::vector<Picture> pictures;
    HANDLE thread = nullptr;

    // At most this long, so that the list still holds every line the
    // pictures show when they are judged, however slow the machine.
    static const DWORD LongestMs = 3000;

    static DWORD WINAPI Take(void *context)
    {
        PictureTaker *taker = static_cast<PictureTaker *>(context);
        DWORD start = GetTickCount();
        for (int i = 0; i < taker->count; i++) {
            if (GetTickCount() - start > LongestMs) {
                taker->count = i;
                break;
            }
            Sleep(taker->apartMs);
            HDC screen = GetDC(nullptr);
            taker->pictures[i] = Copy(screen, taker->origin.x, taker->origin.y, taker->width, taker->height);
            ReleaseDC(nullptr, screen);
        }
        return 0;
    }
    void Start(HWND log, int pictureCount, DWORD apart)
    {
        RECT client;
        GetClientRect(log, &client);
        ClientToScreen(log, &origin);
        width = client.right;
        height = client.bottom;
        count = pictureCount;
        apartMs = apart;
        pictures.assign(count, Picture());
        thread = CreateThread(nullptr, 0, Take, this, 0, nullptr);
    }
    bool Done() const { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }
    ~PictureTaker()
    {
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    }
};

// Whether the picture shows the end of the list at the moment its newest
// line was the item at `newest`: the items before it in consecutive rows
// above it, it selected, the blank item below it, nothing further down.
// The row that first differs, or -1 when every row is right.
int FirstWrongRow(HWND log, RowPainter &painter, const Picture &picture, int newest, bool focused)
{
    int fullRows = picture.height / painter.RowHeight();
    int rows = RowsInPicture(painter, picture);
    int top = newest + 2 - fullRows;
    for (int r = fullRows - 2; r >= 0; r--) {
        Row row;
        row.item = top + r >= 0;
        if (row.item) {
            row.text = ItemText(log, top + r);
            row.selected = top + r == newest;
        }
        if (!RowShown(painter, picture, r, row, focused && row.selected))
            return r;
    }
    for (int r = fullRows - 1; r < rows; r++) {
        Row row;
        row.item = r == fullRows - 1;
        if (!RowShown(painter, picture, r, row, false))
            return r;
    }
    return -1;
}

} // namespace

// Following a full list while lines flow: pictures taken at any moment of
// the window's work (by a thread of their own) each show the list at one
// moment: consecutive lines, the newest selected above the blank item, no
// rows of a newer moment over rows of an older one, no row cut in half.
// The pictures are judged once the lines stop, against the list then,
// which still holds every line they show.
TEST(LogScreen, WhileFollowingAtTheCapNoPictureMixesTwoMoments)
{
    PluginHost host;
    Flow flow;
    ASSERT_TRUE(FullAndShownWithFlow(host, &flow));
    HWND log = host.LogWindow();
    flow.Start(3);
    PictureTaker taker;
    taker.Start(log, 100, 25);
    testhost::PumpUntil([&] { return taker.Done(); }, PatienceMs);
    ASSERT_TRUE(flow.Stop());
    ASSERT_TRUE(taker.Done());
    ASSERT_GE(taker.count, 20) << "too few pictures to judge";
    RowPainter painter(log);
    int count = static_cast<int>(SendMessageA(log, LB_GETCOUNT, 0, 0));
    bool focused = GetFocus() == log;
    int from = 0;
    for (int p = 0; p < taker.count; p++) {
        const Picture &picture = taker.pictures[p];
        int fullRows = picture.height / painter.RowHeight();
        int found = -1, bestNewest = -1, bestWrong = fullRows;
        for (int newest = from; newest + 1 < count && found < 0; newest++) {
            Row last;
            last.item = true;
            last.text = ItemText(log, newest);
            last.selected = true;
            if (!RowShown(painter, picture, fullRows - 2, last, focused))
                continue;
            int wrong = FirstWrongRow(log, painter, picture, newest, focused);
            if (wrong < 0)
                found = newest;
            else if (wrong < bestWrong)
                bestWrong = wrong, bestNewest = newest;
        }
        if (found >= 0) {
            from = found;
            continue;
        }
        // What the wrong row shows instead, if a line of the list.
        int shown = -1;
        for (int i = bestNewest; bestNewest >= 0 && i + 1 < count && shown < 0; i++) {
            Row row;
            row.item = true;
            row.text = ItemText(log, i);
            if (RowShown(painter, picture, bestWrong, row, false))
                shown = i;
        }
        ADD_FAILURE() << "picture " << p << " shows no moment of the list: at best the newest line at item "
                      << bestNewest << " of " << count << ", row " << bestWrong << " of " << fullRows
                      << " wrong (it shows item " << shown << ")";
    }
}
