// What the window's thread spends on one line, against what the list box
// itself needs for it.  The baseline is a bare list box of the log
// window's own class, styles, size and font, also holding 10,000 lines
// and a blank item, sent the very messages that a line costs at the cap:
// delete the oldest, insert, clear the selection, select, scroll.  Beside
// it the log window gets the same number of lines three ways: by
// InsertLogLine alone (the log window's own procedure, no sink), by
// AddLogLine on the window's own thread, and from another thread, where
// only the window thread's drain dispatches are timed.
//
// All four go in the drain's rhythm: bursts of at most 15 ms, then 10 ms
// of handling messages (paint among them), untimed, as the drain waits
// for its timer.  Without that the comparison is off by as much as the
// sink's whole margin: a list box that was painted and left alone a while
// scrolls at another cost than one sent line after line.  The ways take
// turns within each round, each round starting with another, so that a
// slow spell of the machine hits all of them alike.  Visible (under Wine
// every scroll-bar change repaints, some milliseconds a line) and hidden.
#include "Benchmarks.h"

#include "BenchLog.h"
#include "LineSink.h"
#include "LogWindow.h"
#include "Stopwatch.h"

#include <cstdio>

namespace {

const double TargetAddedFraction = 0.10;
const int Rounds = 21;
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
void SendBareLine()
{
    SendMessageA(gBareList, LB_DELETESTRING, 0, 0);
    SendMessageA(gBareList, LB_INSERTSTRING, gBareCount - 1, (LPARAM)ComposedLine);
    SendMessageA(gBareList, LB_SETSEL, FALSE, -1);
    SendMessageA(gBareList, LB_SETSEL, TRUE, gBareCount - 1);
    SendMessageA(gBareList, LB_SETTOPINDEX, gBareCount - 1, 0);
}

void InsertComposedLine()
{
    AddLogLine(LineText);
}

void AddSameThreadLine()
{
    AddLogLine(LineText);
}

// Lines in bursts of 15 ms with the thread's messages handled for 10 ms
// in between, untimed, as the drain does it.
double TimeBursts(void (*line)(), int lines)
{
    const double BurstTicks = 0.015 * CounterFrequency();
    double ticks = 0;
    for (int done = 0; done < lines;) {
        long long start = CounterNow();
        long long now = start;
        while (done < lines && now - start <= BurstTicks) {
            line();
            done++;
            now = CounterNow();
        }
        ticks += (double)(now - start);
        // As long as the drain waits for its timer.
        PumpFor(USER_TIMER_MINIMUM);
    }
    return ticks;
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
    int lines;   // in each round, for each way
};

const Visibility Cases[] = {
    { "hidden", false, 1000 },
    { "visible", true, 24 },
};

// The ways a line reaches a list box, each timed for the window's thread.
const int Ways = 4;
const char *const WayNames[Ways] = { "bare list box", "InsertLogLine", "AddLogLine",
                                     "other thread" };

double TimeWay(int way, int lines)
{
    switch (way) {
    case 0:
        return TimeBursts(SendBareLine, lines);
    case 1:
        return TimeBursts(InsertComposedLine, lines);
    case 2:
        return TimeBursts(AddSameThreadLine, lines);
    default:
        return TimeDrainedLines(lines);
    }
}

} // namespace

bool RunListBoxCostBench()
{
    if (!SettleLog(120000) || !OpenBareList()) {
        printf("3. (could not set up the list boxes)\n\n");
        return false;
    }
    printf("3. The window thread's cost per line at the 10,000-line cap: %d rounds, each\n"
           "   way in turn within a round; medians of the rounds, and the median of each\n"
           "   round's ratio to the bare list box in the same round\n", Rounds);
    printf("   %-8s %5s", "", "lines");
    for (int way = 0; way < Ways; way++)
        printf(" | %20s", WayNames[way]);
    printf("\n");
    bool met = true;
    for (const Visibility &v : Cases) {
        ShowWindow(gBareList, v.visible ? SW_SHOWNOACTIVATE : SW_HIDE);
        ShowBenchLog(v.visible);
        std::vector<double> perLine[Ways], ratios[Ways];
        for (int round = 0; round < Rounds; round++) {
            // Each round starts with another way, so that none always
            // follows the same one.
            double ticks[Ways];
            for (int turn = 0; turn < Ways; turn++) {
                int way = (round + turn) % Ways;
                ticks[way] = TimeWay(way, v.lines);
                PumpFor(20);
            }
            for (int way = 0; way < Ways; way++) {
                perLine[way].push_back(TicksToMicroseconds(ticks[way]) / v.lines);
                ratios[way].push_back(ticks[way] / ticks[0]);
            }
        }
        printf("   %-8s %5d", v.name, v.lines * Rounds);
        for (int way = 0; way < Ways; way++) {
            double us = Percentile(perLine[way], 0.5);
            double ratio = Percentile(ratios[way], 0.5);
            printf(" | %8.1f us %7.3fx", us, ratio);
            if (way >= 2 && ratio > 1 + TargetAddedFraction)
                met = false;
        }
        printf("\n");
    }
    ShowWindow(gBareList, SW_HIDE);
    ShowBenchLog(false);
    DestroyWindow(gBareList);
    gBareList = nullptr;
    printf("   (InsertLogLine: the log window's own messages for a composed line, no sink;\n"
           "   other thread: lines written while the window's thread waits, then drained,\n"
           "   only the drain dispatches timed)\n");
    printf("   target: the sink adds at most %.0f%% to the list box's own cost%s\n\n",
           TargetAddedFraction * 100, met ? "" : "  (missed)");
    return met;
}
