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

// "" when the screen shows the end of the list as it stood at some moment
// since `oldest` lines were in it: as the list follows its newest line,
// that line selected (the focus line on it) above the blank item, and the
// lines before it above.  The lines come in at the end only, so the list
// then was the first lines of the list now.
std::string ScreenShowsTheEndAsItWas(HWND log, int oldest)
{
    Picture picture = ScreenPicture(log);
    RowPainter painter(log);
    int count = static_cast<int>(SendMessageA(log, LB_GETCOUNT, 0, 0));
    bool focused = GetFocus() == log;
    int fullRows = picture.height / painter.RowHeight();
    int rows = RowsInPicture(painter, picture);
    // Which line count it was: the one whose end every row shows.
    int best = -1, bestRows = -1;
    for (int lines = count - 1; lines >= oldest && lines >= fullRows; lines--) {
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
        }
    }
    return "the screen shows no end of the list since " + std::to_string(oldest) + " lines; at best the " +
           std::to_string(bestRows) + " rows above the newest line of " + std::to_string(best) + " lines";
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

// Five pictures while the lines flow, each judged by `problem` ("" when
// the picture is right), then the window is maximised and looked at, then
// restored and looked at.
template <typename Problem>
void LookAsTheWindowChanges(HWND log, Problem problem)
{
    auto look = [&](const char *when) {
        for (int i = 0; i < 5; i++) {
            int lines = static_cast<int>(SendMessageA(log, LB_GETCOUNT, 0, 0)) - 1;
            PumpFor(60);
            EXPECT_EQ(problem(lines), "") << when;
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
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    for (int i = 0; i < 40; i++)
        host.Module()->SetVolume(i);
    PumpFor(300);
    EXPECT_EQ(ScreenShowsTheList(log), "");
    EXPECT_EQ(ScreenShowsTheEndAsItWas(log, 0), "");
    // Scrolled by one row behind the list's back: the picture no longer
    // shows the list.
    SendMessageA(log, WM_SETREDRAW, FALSE, 0);
    SendMessageA(log, LB_SETTOPINDEX, TopIndex(log) - 3, 0);
    EXPECT_NE(ScreenShowsTheList(log), "");
    SendMessageA(log, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(log, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    PumpFor(100);   // the window's pixels reach the screen
    EXPECT_EQ(ScreenShowsTheList(log), "");
}

// While lines flow the window follows: every picture shows the end of the
// list as it was a moment ago, before and after a resize, a maximise and a
// restore.
TEST(LogScreen, WhileLinesFlowEveryPictureShowsTheEndOfTheList)
{
    PluginHost host;
    Flow flow;
    ASSERT_TRUE(StartedWithFlow(host, &flow));
    HWND log = host.LogWindow();
    for (int i = 0; i < 30; i++)
        host.Module()->SetVolume(i);
    flow.Start(1);
    // The screen may be some way behind the list (its repaints are paced
    // by what they cost the player's thread, more so on a loaded machine):
    // any moment of the last few thousand lines will do, as long as the
    // picture shows the list as it stood then.
    LookAsTheWindowChanges(log, [&](int lines) { return ScreenShowsTheEndAsItWas(log, lines - 3000); });
    ASSERT_TRUE(flow.Stop());
    PumpFor(300);
    EXPECT_EQ(ScreenShowsTheList(log), "");
}

// With the reader's place held at the cap, the oldest lines go and the
// lines in view stay where they are: every picture shows the list as it
// stands, also after a resize, a maximise and a restore.
TEST(LogScreen, WhileTheViewIsHeldAtTheCapEveryPictureShowsTheList)
{
    PluginHost host;
    Flow flow;
    ASSERT_TRUE(FullAndShownWithFlow(host, &flow));
    HWND log = host.LogWindow();
    SendMessageA(log, LB_SETTOPINDEX, 9000, 0);
    SendMessageA(log, WM_VSCROLL, SB_LINEDOWN, 0);
    ClickItem(log, TopIndex(log) + 3);
    PumpFor(100);
    flow.Start(2);   // fewer lines than push the reader's out
    LookAsTheWindowChanges(log, [&](int) { return ScreenShowsTheList(log); });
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
    Flow flow;
    ASSERT_TRUE(FullAndShownWithFlow(host, &flow));
    HWND log = host.LogWindow();
    flow.Start(1);
    int volume = 0;
    LookAsTheWindowChanges(log, [&](int lines) {
        for (int i = 0; i < 10; i++)
            host.Module()->SetVolume(volume++ % 256);
        return ScreenShowsTheEndAsItWas(log, lines - 400);
    });
    ASSERT_TRUE(flow.Stop());
    PumpFor(300);
    EXPECT_EQ(ScreenShowsTheList(log), "");
    EXPECT_EQ(SelectedCount(log), 1);
}
