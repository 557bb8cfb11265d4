// What the window's thread spends on one line, against what the list box
// itself needs for it.  The baseline is a bare list box of the log
// window's own class, styles, size and font, also holding 10,000 lines
// and a blank item, sent the very messages that a line costs at the cap:
// delete the oldest, insert, clear the selection, select, scroll.  Beside
// it the log window gets the same number of lines through the sink, once
// by AddLogLine on the window's own thread and once from another thread,
// where only the window thread's drain dispatches are timed.  Visible
// (under Wine every scroll-bar change repaints, some milliseconds a line)
// and hidden.
#include "Benchmarks.h"

#include "BenchLog.h"
#include "LineSink.h"
#include "LogWindow.h"
#include "Stopwatch.h"

#include <cstdio>

namespace {

const double TargetAddedFraction = 0.10;
const int Rounds = 3;
const char LineText[] = "Output::Write( char * data, int size )";
// The same text as the sink composes it, time prefix included.
const char ComposedLine[] = "12:34:56   Output::Write( char * data, int size )";

HWND gBareList = nullptr;
unsigned int gBareCount = 0;

bool OpenBareList()
{
    // The log window's own styles, read from it, without WS_VISIBLE:
    // visibility is set per case.
    DWORD style = (DWORD)GetWindowLongA(LogWindowHandle, GWL_STYLE) & ~WS_VISIBLE;
    DWORD exStyle = (DWORD)GetWindowLongA(LogWindowHandle, GWL_EXSTYLE);
    RECT rect;
    GetWindowRect(LogWindowHandle, &rect);
    gBareList = CreateWindowExA(exStyle, "LISTBOX", "bare list box", style, rect.right + 10,
                                rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!gBareList)
        return false;
    SendMessageA(gBareList, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), TRUE);
    SendMessageA(gBareList, LB_INSERTSTRING, 0, (LPARAM)"");
    for (gBareCount = 0; gBareCount < MaxLogLines; gBareCount++)
        SendMessageA(gBareList, LB_INSERTSTRING, gBareCount, (LPARAM)ComposedLine);
    return true;
}

// The list box messages of one line at the cap, nothing else.
double TimeBareLines(int lines)
{
    long long start = CounterNow();
    for (int i = 0; i < lines; i++) {
        SendMessageA(gBareList, LB_DELETESTRING, 0, 0);
        SendMessageA(gBareList, LB_INSERTSTRING, gBareCount - 1, (LPARAM)ComposedLine);
        SendMessageA(gBareList, LB_SETSEL, FALSE, -1);
        SendMessageA(gBareList, LB_SETSEL, TRUE, gBareCount - 1);
        SendMessageA(gBareList, LB_SETTOPINDEX, gBareCount - 1, 0);
    }
    return (double)(CounterNow() - start);
}

double TimeSameThreadLines(int lines)
{
    long long start = CounterNow();
    for (int i = 0; i < lines; i++)
        AddLogLine(LineText);
    return (double)(CounterNow() - start);
}

struct WriterJob {
    int lines;
    char last[64];
};

DWORD WINAPI WriteLines(void *context)
{
    WriterJob *job = (WriterJob *)context;
    for (int i = 0; i + 1 < job->lines; i++)
        AddLogLine(LineText);
    AddLogLine(job->last);
    return 0;
}

// Lines written by another thread while the window's thread waits, then
// drained; the ticks of the drain dispatches alone.
double TimeDrainedLines(int lines)
{
    static int gBatches = 0;
    WriterJob job;
    job.lines = lines;
    snprintf(job.last, sizeof job.last, "last line of batch %d", ++gBatches);
    HANDLE writer = StartThread(WriteLines, &job);
    WaitForSingleObject(writer, INFINITE);
    CloseHandle(writer);

    double ticks = 0;
    while (NewestLogText() != job.last) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            bool drain = IsDrainMessage(message);
            long long start = CounterNow();
            DispatchMessageA(&message);
            if (drain)
                ticks += (double)(CounterNow() - start);
        }
    }
    return ticks;
}

struct Visibility {
    const char *name;
    bool visible;
    int lines;
};

const Visibility Cases[] = {
    { "hidden", false, (int)MaxLogLines },
    { "visible", true, 200 },
};

} // namespace

bool RunListBoxCostBench()
{
    if (!SettleLog(120000) || !OpenBareList()) {
        printf("3. (could not set up the list boxes)\n\n");
        return false;
    }
    printf("3. The window thread's cost per line at the 10,000-line cap, best of %d rounds\n",
           Rounds);
    printf("   %-8s %6s | %12s | %12s %7s | %12s %7s\n", "", "lines", "bare list",
           "AddLogLine", "ratio", "drained", "ratio");
    bool met = true;
    for (const Visibility &v : Cases) {
        ShowWindow(gBareList, v.visible ? SW_SHOWNOACTIVATE : SW_HIDE);
        ShowBenchLog(v.visible);
        double bare = -1, same = -1, drained = -1;
        for (int round = 0; round < Rounds; round++) {
            double b = TimeBareLines(v.lines);
            PumpFor(50);
            double s = TimeSameThreadLines(v.lines);
            PumpFor(50);
            double d = TimeDrainedLines(v.lines);
            PumpFor(50);
            if (bare < 0 || b < bare)
                bare = b;
            if (same < 0 || s < same)
                same = s;
            if (drained < 0 || d < drained)
                drained = d;
        }
        double bareUs = TicksToMicroseconds(bare) / v.lines;
        double sameUs = TicksToMicroseconds(same) / v.lines;
        double drainedUs = TicksToMicroseconds(drained) / v.lines;
        printf("   %-8s %6d | %9.1f us | %9.1f us %6.3fx | %9.1f us %6.3fx\n", v.name, v.lines,
               bareUs, sameUs, sameUs / bareUs, drainedUs, drainedUs / bareUs);
        if (sameUs > bareUs * (1 + TargetAddedFraction) ||
            drainedUs > bareUs * (1 + TargetAddedFraction))
            met = false;
    }
    ShowWindow(gBareList, SW_HIDE);
    ShowBenchLog(false);
    DestroyWindow(gBareList);
    gBareList = nullptr;
    printf("   target: the sink adds at most %.0f%% to the list box's own cost%s\n\n",
           TargetAddedFraction * 100, met ? "" : "  (missed)");
    return met;
}
