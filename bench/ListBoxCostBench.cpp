// What a batch of lines costs the window's thread at the 10,000-line cap,
// against the two ways a bare list box can take the same lines.  The bare
// list box has the log window's own class, styles, size and font, and
// also holds 10,000 lines and a blank item, so every line deletes the
// oldest one:
//   - painting on: every line does the whole of its steps (delete, insert,
//     clear the selection, select, scroll), each repainting the scroll bar
//     under Wine; this is how the window took lines before it held its
//     painting;
//   - the limit: painting held (WM_SETREDRAW FALSE ... TRUE) for the batch,
//     delete and insert per line, one selection and scroll for the batch,
//     and the screen caught up at its end as the window does it.
// Every way ends with the screen up to date (painted at the batch's end),
// so every figure includes the repaint.
//
// The log window takes the same batch two ways:
//   - main thread: AddLogLine called on the window's thread, which queues
//     the line for the window's next visit; the calls alone are timed, and
//     then the dispatches that bring the lines in and catch the screen up;
//   - other thread: the lines written by another thread while the window's
//     thread waits, then delivered; only the delivery dispatches are timed
//     (the wake-up and the resume timer's ticks), the catch-up included.
// A watching procedure in front of the window's own tells when the
// window has released its painting, and counts the lines it inserted.
//
// The ways take turns within each round, each round starting with
// another, so that a slow spell of the machine hits all of them alike.
// The visible cases once more with the prefix's switches on (the writing
// thread's mark and the milliseconds), the bare list box taking lines of
// the same length.  Then one more row: another thread writing flat out into the visible
// window for two seconds while the window's thread handles its messages
// as a player's would; the lines that went into the list are counted, and
// set against the limit at as many lines a batch as the window took
// between two catch-ups of its screen.  Last, the find box's search
// through the 10,000 lines for a text that is not there, the longest a
// search can take.
#include "Benchmarks.h"

#include "BenchLog.h"
#include "LinePrefix.h"
#include "LineSink.h"
#include "LogSearch.h"
#include "LogWindow.h"
#include "Stopwatch.h"

#include <cstdio>
#include <vector>

namespace {

const char LineText[] = "Output::Write( char * data, int size )";
// The same text as the sink composes it, time prefix included, and with
// the prefix's switches on.
const char ComposedLine[] = "12:34:56   Output::Write( char * data, int size )";
const char ComposedMarkedLine[] = "12:34:56.789   T1   Output::Write( char * data, int size )";
const char *gComposedLine = ComposedLine;

struct BatchCase {
    int lines;
    int rounds;
};

const BatchCase Batches[] = {
    { 1, 31 },
    { 10, 15 },
    { 100, 9 },
    { 1000, 7 },
};

// Painting on costs some milliseconds a line in a visible list box under
// Wine, and it costs the same a line at any batch size: it takes its turn
// only until it has done this many lines of a case (at least one round).
const int PaintingOnLinesVisible = 300;

// Targets, for the visible window.
const double TargetRatioToLimit = 1.5;          // lines from another thread
const double TargetMainCallMicroseconds = 500;  // a main-thread line's own call
const double TargetLinesPerSecond = 50000;      // flat out, shown
const double FlatOutSeconds = 2.0;
const int FlatOutRounds = 4;
// Longer than any catch-up could take: a way that does not finish by then
// is a finding.
const DWORD PatienceMs = 60000;

HWND gBareList = nullptr;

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
    for (unsigned int i = 0; i < MaxLogLines; i++)
        SendMessageA(gBareList, LB_INSERTSTRING, i, (LPARAM)gComposedLine);
    return true;
}

// At the cap: the oldest line out, the new one in above the blank item.
void ReplaceOldestBareLine()
{
    SendMessageA(gBareList, LB_DELETESTRING, 0, 0);
    SendMessageA(gBareList, LB_INSERTSTRING, MaxLogLines - 1, (LPARAM)gComposedLine);
}

void SelectNewestBareLine()
{
    SendMessageA(gBareList, LB_SETSEL, FALSE, -1);
    SendMessageA(gBareList, LB_SETSEL, TRUE, MaxLogLines - 1);
    SendMessageA(gBareList, LB_SETTOPINDEX, MaxLogLines - 1, 0);
}

double TimePaintingOn(int lines)
{
    long long start = CounterNow();
    for (int i = 0; i < lines; i++) {
        ReplaceOldestBareLine();
        SelectNewestBareLine();
    }
    UpdateWindow(gBareList);
    return (double)(CounterNow() - start);
}

double TimeLimit(int lines)
{
    long long start = CounterNow();
    SendMessageA(gBareList, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < lines; i++)
        ReplaceOldestBareLine();
    SelectNewestBareLine();
    SendMessageA(gBareList, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(gBareList, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
    return (double)(CounterNow() - start);
}

// Handles messages until `last` (if given) is the newest line and the
// window has released its painting; returns the ticks of the window's
// delivery dispatches, or -1 when that took longer than PatienceMs.
double PumpUntilCaughtUp(const char *last)
{
    double ticks = 0;
    DWORD start = GetTickCount();
    while ((last && NewestLogText() != last) || LogPaintingHeld()) {
        if (GetTickCount() - start > PatienceMs)
            return -1;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            bool delivery = IsDrainMessage(message);
            long long dispatched = CounterNow();
            TranslateMessage(&message);
            DispatchMessageA(&message);
            if (delivery)
                ticks += (double)(CounterNow() - dispatched);
        }
    }
    return ticks;
}

struct MainThreadTicks {
    double calls;
    double total;   // the calls and the catch-up
};

MainThreadTicks TimeMainThread(int lines)
{
    static int gBatches = 0;
    char last[64];
    snprintf(last, sizeof last, "main batch %d", ++gBatches);
    long long start = CounterNow();
    for (int i = 0; i + 1 < lines; i++)
        AddLogLine(LineText);
    AddLogLine(last);
    MainThreadTicks ticks;
    ticks.calls = (double)(CounterNow() - start);
    double catchUp = PumpUntilCaughtUp(last);
    ticks.total = catchUp < 0 ? -1 : ticks.calls + catchUp;
    return ticks;
}

struct WriterJob {
    int lines;
    char last[64];
};

DWORD WINAPI WriteBatch(void *context)
{
    WriterJob *job = (WriterJob *)context;
    for (int i = 0; i + 1 < job->lines; i++)
        AddLogLine(LineText);
    AddLogLine(job->last);
    return 0;
}

double TimeOtherThread(int lines)
{
    static int gBatches = 0;
    WriterJob job;
    job.lines = lines;
    snprintf(job.last, sizeof job.last, "last line of batch %d", ++gBatches);
    HANDLE writer = StartThread(WriteBatch, &job);
    WaitForSingleObject(writer, INFINITE);
    CloseHandle(writer);
    return PumpUntilCaughtUp(job.last);
}

enum Way { PaintingOn, Limit, MainThread, OtherThread, WayCount };

struct CaseFigures {
    // Microseconds a line, one sample a round; ratios to the limit of the
    // same round.
    std::vector<double> paintingOn, limit, mainCall, mainTotal, other;
    std::vector<double> paintingOnRatio, mainCallRatio, mainTotalRatio, otherRatio;
    bool finished = true;
};

CaseFigures MeasureCase(const BatchCase &batch, bool visible)
{
    CaseFigures f;
    int paintingOnLines = 0;
    for (int round = 0; round < batch.rounds; round++) {
        bool paintingOnTurn = !visible || paintingOnLines < PaintingOnLinesVisible;
        double ticks[WayCount] = {};
        MainThreadTicks main = {};
        for (int turn = 0; turn < WayCount; turn++) {
            int way = (round + turn) % WayCount;
            switch (way) {
            case PaintingOn:
                if (paintingOnTurn)
                    ticks[way] = TimePaintingOn(batch.lines);
                break;
            case Limit:
                ticks[way] = TimeLimit(batch.lines);
                break;
            case MainThread:
                main = TimeMainThread(batch.lines);
                break;
            default:
                ticks[way] = TimeOtherThread(batch.lines);
                break;
            }
            // Left alone a while, as between a player's batches of lines;
            // a resume timer's last tick falls here too.
            PumpFor(20);
        }
        if (main.total < 0 || ticks[OtherThread] < 0) {
            f.finished = false;
            return f;
        }
        double perLine = TicksToMicroseconds(1) / batch.lines;
        double limit = ticks[Limit];
        f.limit.push_back(limit * perLine);
        f.mainCall.push_back(main.calls * perLine);
        f.mainTotal.push_back(main.total * perLine);
        f.other.push_back(ticks[OtherThread] * perLine);
        f.mainCallRatio.push_back(main.calls / limit);
        f.mainTotalRatio.push_back(main.total / limit);
        f.otherRatio.push_back(ticks[OtherThread] / limit);
        if (paintingOnTurn) {
            paintingOnLines += batch.lines;
            f.paintingOn.push_back(ticks[PaintingOn] * perLine);
            f.paintingOnRatio.push_back(ticks[PaintingOn] / limit);
        }
    }
    return f;
}

void PrintFigure(std::vector<double> &microseconds, std::vector<double> *ratios)
{
    printf(" | %8.1f", Percentile(microseconds, 0.5));
    if (ratios)
        printf(" %6.2fx", Percentile(*ratios, 0.5));
}

volatile LONG gFlatOut = 0;

DWORD WINAPI WriteFlatOut(void *)
{
    while (gFlatOut)
        AddLogLine(LineText);
    return 0;
}

// Lines shown by the window while another thread writes flat out, and the
// limit at the same batch size, measured in turns.
struct FlatOutFigures {
    unsigned long shown = 0;
    unsigned long catchUps = 0;       // times the window let its painting go
    unsigned int deliveries = 0;
    double ticks = 0;                 // of the writing, all rounds
    double deliveryTicks = 0;         // of those, in delivery dispatches
    std::vector<double> ratios;       // the limit's rate over the window's, a round
};

// The limit's lines a second at batches of `lines`: the median of a few
// batches.  Not pumping between them: there is nothing to take, and a
// player's messages would only add noise.
double LimitLinesPerSecond(int lines)
{
    std::vector<double> rates;
    for (int i = 0; i < 3; i++) {
        rates.push_back(lines * CounterFrequency() / TimeLimit(lines));
        PumpFor(20);
    }
    return Percentile(rates, 0.5);
}

// One round: another thread writes flat out into the window while the
// window's thread handles its messages as a player's would, the lines
// that went into the list counted; then the limit at the batch size the
// window came to, the lines it took between two catch-ups of its screen.
void MeasureFlatOutRound(FlatOutFigures &f)
{
    unsigned long linesBefore = LogLinesInserted();
    unsigned long catchUpsBefore = LogPaintingReleases();
    gFlatOut = 1;
    std::vector<HANDLE> threads = { StartThread(WriteFlatOut, nullptr) };
    long long start = CounterNow();
    long long end = start + (long long)(FlatOutSeconds / FlatOutRounds * CounterFrequency());
    while (CounterNow() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG message;
        // Bounded by the end as well: while lines keep coming the resume
        // timer is always due, and the queue never runs dry.
        while (CounterNow() < end && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            bool delivery = IsDrainMessage(message);
            long long dispatched = CounterNow();
            TranslateMessage(&message);
            DispatchMessageA(&message);
            if (delivery) {
                f.deliveryTicks += (double)(CounterNow() - dispatched);
                f.deliveries++;
            }
        }
    }
    double ticks = (double)(CounterNow() - start);
    unsigned long shown = LogLinesInserted() - linesBefore;
    unsigned long catchUps = LogPaintingReleases() - catchUpsBefore;
    gFlatOut = 0;
    EndThreads(threads);
    SettleLog(120000);
    PumpFor(20);
    f.ticks += ticks;
    f.shown += shown;
    f.catchUps += catchUps;
    int batch = catchUps ? (int)(shown / catchUps) : (int)shown;
    double rate = shown * CounterFrequency() / ticks;
    if (rate > 0)
        f.ratios.push_back(LimitLinesPerSecond(batch > 0 ? batch : 1) / rate);
}

// The find box's search through every line of the full log, for a text
// that is not there; the median of a few searches each way.
const double TargetSearchMs = 100;

bool MeasureSearch()
{
    double ms[2] = {};
    for (int matchCase = 0; matchCase < 2; matchCase++) {
        std::vector<double> samples;
        for (int i = 0; i < 5; i++) {
            unsigned int found = 0;
            long long start = CounterNow();
            SearchLogLines(LogWindowHandle, L"no such text in the log", matchCase != 0, true, &found);
            samples.push_back(TicksToMicroseconds(CounterNow() - start) / 1000);
        }
        ms[matchCase] = Percentile(samples, 0.5);
    }
    bool met = ms[0] <= TargetSearchMs && ms[1] <= TargetSearchMs;
    printf("   find through %u lines, not found: %.1f ms ignoring case, %.1f ms matching it;"
           " target at most %.0f ms%s\n",
           LogLineCount, ms[0], ms[1], TargetSearchMs, met ? "" : "  (missed)");
    return met;
}

} // namespace

bool RunListBoxCostBench()
{
    if (!SettleLog(120000) || !OpenBareList()) {
        printf("3. (could not set up the list boxes)\n\n");
        return false;
    }
    PumpFor(100);
    WatchLogWindow(true);
    printf("3. The window thread's cost per line at the 10,000-line cap, in us a line, and\n"
           "   the ratio to the limit: a bare list box with painting held and one selection\n"
           "   a batch.  Before: the same list box with painting on, every line's steps.\n"
           "   Medians of the rounds (each ratio within its round)\n");
    printf("   %-7s %5s %6s | %16s | %8s | %16s | %16s | %16s\n", "", "batch", "rounds",
           "painting on", "limit", "main: call", "main: +catch-up", "other thread");
    bool met = true;
    bool finished = true;
    struct Pass {
        const char *name;
        bool visible;
        bool prefixSwitches;
    };
    const Pass passes[3] = { { "hidden", false, false }, { "visible", true, false },
                             { "vis+t+ms", true, true } };
    for (const Pass &pass : passes) {
        bool visible = pass.visible;
        SetPrefixSwitch(PrefixThread, pass.prefixSwitches);
        SetPrefixSwitch(PrefixMilliseconds, pass.prefixSwitches);
        gComposedLine = pass.prefixSwitches ? ComposedMarkedLine : ComposedLine;
        ShowWindow(gBareList, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
        ShowBenchLog(visible);
        for (const BatchCase &batch : Batches) {
            CaseFigures f = MeasureCase(batch, visible);
            if (!f.finished) {
                printf("   %-7s %5d (the window did not catch up within %lu ms)\n",
                       pass.name, batch.lines, PatienceMs);
                finished = false;
                continue;
            }
            printf("   %-7s %5d %6d", pass.name, batch.lines,
                   batch.rounds);
            PrintFigure(f.paintingOn, &f.paintingOnRatio);
            PrintFigure(f.limit, nullptr);
            PrintFigure(f.mainCall, &f.mainCallRatio);
            PrintFigure(f.mainTotal, &f.mainTotalRatio);
            PrintFigure(f.other, &f.otherRatio);
            bool missed = false;
            if (visible) {
                missed = Percentile(f.otherRatio, 0.5) > TargetRatioToLimit ||
                         Percentile(f.mainCall, 0.5) > TargetMainCallMicroseconds;
            }
            printf("%s\n", missed ? "  (missed)" : "");
            if (missed)
                met = false;
        }
    }

    SetPrefixSwitch(PrefixThread, false);
    SetPrefixSwitch(PrefixMilliseconds, false);
    gComposedLine = ComposedLine;
    FlatOutFigures flat;
    for (int round = 0; round < FlatOutRounds; round++)
        MeasureFlatOutRound(flat);
    double linesPerSecond = flat.ticks > 0 ? flat.shown * CounterFrequency() / flat.ticks : 0;
    double flatRatio = Percentile(flat.ratios, 0.5);
    bool flatMet = linesPerSecond >= TargetLinesPerSecond && flatRatio > 0 &&
                   flatRatio <= TargetRatioToLimit;
    printf("   visible, another thread writing flat out, %d rounds of %.1f s: %.0f lines a second\n"
           "     shown, %lu lines a catch-up; the limit at the same batch %.2fx as fast%s\n",
           FlatOutRounds, FlatOutSeconds / FlatOutRounds, linesPerSecond,
           flat.catchUps ? flat.shown / flat.catchUps : flat.shown, flatRatio,
           flatMet ? "" : "  (missed)");
    printf("     (%u deliveries, %lu catch-ups; the window's thread delivering %.0f%% of the"
           " time)\n",
           flat.deliveries, flat.catchUps,
           flat.ticks > 0 ? flat.deliveryTicks / flat.ticks * 100 : 0.0);
    if (!flatMet)
        met = false;

    WatchLogWindow(false);
    ShowWindow(gBareList, SW_HIDE);
    ShowBenchLog(false);
    DestroyWindow(gBareList);
    gBareList = nullptr;
    if (!MeasureSearch())
        met = false;
    printf("   (painting on: %d lines at most a visible case; main: AddLogLine on the window's\n"
           "   thread, the calls alone, then with the dispatches that catch the screen up;\n"
           "   other thread: lines written while the window's thread waits, then delivered,\n"
           "   the delivery dispatches timed, catch-up included)\n",
           PaintingOnLinesVisible);
    printf("   target, visible: other thread within %.1fx of the limit and %.0f lines a second\n"
           "   shown; a main-thread call at most %.1f ms a line%s\n\n",
           TargetRatioToLimit, TargetLinesPerSecond, TargetMainCallMicroseconds / 1000,
           met && finished ? "" : "  (missed)");
    return met && finished;
}
