// The window's thread stays responsive while writers log flat out: four
// threads write as fast as they can, far more lines than the list box can
// take, while a fifth posts a time-stamped message to the window's thread
// every 5 ms.  The window's thread runs a message loop of its own that
// times every drain dispatch and notes how late each stamped message is
// handled.  Then a line of the window's own thread written behind a full
// queue (the window's thread was stalled while a writer wrote): it moves
// in what its budget allows of the 10,000 waiting lines, and waits its
// turn behind the rest.
#include "Benchmarks.h"

#include "BenchLog.h"
#include "LineSink.h"
#include "LogWindow.h"
#include "Stopwatch.h"

#include <cstdio>

namespace {

const int Writers = 4;
const double RunSeconds = 3.0;
const DWORD TickMilliseconds = 5;
const int MaxTicks = 4096;
const UINT WM_BENCH_TICK = WM_APP + 1;
const double TargetMilliseconds = 50.0;

volatile LONG gRunning = 0;
volatile LONG gLinesWritten = 0;
DWORD gWindowThreadId = 0;
long long gTickStamps[MaxTicks];

DWORD WINAPI WriteFlatOut(void *context)
{
    int id = (int)(intptr_t)context;
    char text[96];
    LONG written = 0;
    for (int i = 0; gRunning; i++) {
        snprintf(text, sizeof text, "writer %d line %d   Output::Write( char * data, int size )",
                 id, i);
        AddLogLine(text);
        written++;
    }
    InterlockedExchangeAdd(&gLinesWritten, written);
    return 0;
}

DWORD WINAPI PostTicks(void *)
{
    for (int i = 0; i < MaxTicks && gRunning; i++) {
        gTickStamps[i] = CounterNow();
        PostThreadMessageA(gWindowThreadId, WM_BENCH_TICK, (WPARAM)i, 0);
        Sleep(TickMilliseconds);
    }
    return 0;
}

struct Figures {
    std::vector<double> drains;   // ticks per drain dispatch
    std::vector<double> delays;   // ticks from posting a stamped message to handling it
};

Figures Run(bool visible)
{
    ShowBenchLog(visible);
    SettleLog(120000);
    Figures figures;
    gWindowThreadId = GetCurrentThreadId();
    gLinesWritten = 0;
    gRunning = 1;
    std::vector<HANDLE> threads;
    for (int w = 0; w < Writers; w++)
        threads.push_back(StartThread(WriteFlatOut, (void *)(intptr_t)w));
    threads.push_back(StartThread(PostTicks, nullptr));

    long long end = CounterNow() + (long long)(RunSeconds * CounterFrequency());
    while (CounterNow() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG message;
        // Bounded by the end as well: a queue that never empties is a
        // finding, not a reason to run for ever.
        while (CounterNow() < end && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.hwnd == nullptr && message.message == WM_BENCH_TICK) {
                figures.delays.push_back((double)(CounterNow() - gTickStamps[message.wParam]));
                continue;
            }
            bool drain = IsDrainMessage(message);
            long long start = CounterNow();
            TranslateMessage(&message);
            DispatchMessageA(&message);
            if (drain)
                figures.drains.push_back((double)(CounterNow() - start));
        }
    }
    gRunning = 0;
    EndThreads(threads);
    // Stamped messages still queued are of no interest now.
    MSG message;
    while (PeekMessageA(&message, (HWND)-1, WM_BENCH_TICK, WM_BENCH_TICK, PM_REMOVE))
        ;
    SettleLog(120000);
    return figures;
}

double Milliseconds(double ticks)
{
    return TicksToMicroseconds(ticks) / 1000;
}

DWORD WINAPI FillTheQueue(void *)
{
    char text[96];
    for (int i = 0; i < 12000; i++) {
        snprintf(text, sizeof text, "waiting line %d   Output::Write( char * data, int size )", i);
        AddLogLine(text);
    }
    return 0;
}

// The longest of a few main-thread lines, each behind a full queue.
double MainLineBehindAFullQueue(bool visible)
{
    ShowBenchLog(visible);
    double longest = 0;
    for (int round = 0; round < 5; round++) {
        std::vector<HANDLE> threads = { StartThread(FillTheQueue, nullptr) };
        EndThreads(threads);   // the window's thread waits meanwhile
        long long start = CounterNow();
        AddLogLine("Input::Pause()");
        double ticks = (double)(CounterNow() - start);
        if (ticks > longest)
            longest = ticks;
        PumpFor(100);
    }
    return Milliseconds(longest);
}

} // namespace

bool RunResponsivenessBench()
{
    printf("5. The window's thread while %d writers log flat out for %.0f s, a stamped\n"
           "   message posted to it every %lu ms\n",
           Writers, RunSeconds, TickMilliseconds);
    printf("   %-8s %10s | %7s %9s %9s %9s | %6s %9s %9s %9s\n", "", "lines/s", "drains",
           "median", "p99", "longest", "posted", "median", "p99", "latest");
    bool met = true;
    const bool visibilities[2] = { false, true };
    for (bool visible : visibilities) {
        Figures f = Run(visible);
        size_t drains = f.drains.size(), delays = f.delays.size();
        double drainMedian = Milliseconds(Percentile(f.drains, 0.5));
        double drainP99 = Milliseconds(Percentile(f.drains, 0.99));
        double drainMax = Milliseconds(Percentile(f.drains, 1.0));
        double delayMedian = Milliseconds(Percentile(f.delays, 0.5));
        double delayP99 = Milliseconds(Percentile(f.delays, 0.99));
        double delayMax = Milliseconds(Percentile(f.delays, 1.0));
        printf("   %-8s %10.0f | %7u %6.2f ms %6.2f ms %6.2f ms | %6u %6.2f ms %6.2f ms %6.2f ms\n",
               visible ? "visible" : "hidden", gLinesWritten / RunSeconds, (unsigned)drains,
               drainMedian, drainP99, drainMax, (unsigned)delays, delayMedian, delayP99,
               delayMax);
        if (drainMax > TargetMilliseconds || delayMax > TargetMilliseconds || delays == 0)
            met = false;
    }
    double hiddenLine = MainLineBehindAFullQueue(false);
    double visibleLine = MainLineBehindAFullQueue(true);
    printf("   a main-thread line behind 10,000 waiting lines: %.2f ms hidden, %.2f ms visible"
           " (longest of 5)\n", hiddenLine, visibleLine);
    if (hiddenLine > TargetMilliseconds || visibleLine > TargetMilliseconds)
        met = false;
    ShowBenchLog(false);
    printf("   (drains: time in one drain dispatch; posted: delay of a stamped message)\n");
    printf("   target: under %.0f ms each%s\n\n", TargetMilliseconds, met ? "" : "  (missed)");
    return met;
}
