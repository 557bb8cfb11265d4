// What a logged line costs the thread that writes it: a thread other than
// the window's calls Output Write through the relay with its switch on (a
// record of five lines), timing every call with a counter read on either
// side, and then single AddLogLine calls the same way.  The mean cost of a
// pair of counter reads with nothing between them is subtracted from every
// sample.
//
// Three settings of the window's thread: it pumps messages while the
// writer makes one call a millisecond (the window keeps up), it pumps
// while the writer writes flat out (the window cannot keep up, so the
// waiting lines are at their bound and each new one pushes out the
// oldest), and it is stalled for the whole second that the writer writes
// flat out (it waits for the writer, as the slave's Stop waits for its
// decoding thread).
#include "Benchmarks.h"

#include "BenchLog.h"
#include "Callees.h"
#include "LogSwitches.h"
#include "LogWindow.h"
#include "RelayState.h"
#include "Stopwatch.h"

#include <cstdio>

namespace {

const int LinesPerWrite = 5;
const double TargetMicrosecondsPerLine = 2.0;
const double WriterSeconds = 1.0;
const int PacedCalls = 1000;

enum WriterMode { WriteCalls, SingleLines };

struct WriterJob {
    WriterMode mode;
    bool paced;
    std::vector<double> samples;   // ticks per call
};

char gData[2304];

DWORD WINAPI TimedWriter(void *context)
{
    WriterJob *job = (WriterJob *)context;
    job->samples.clear();
    job->samples.reserve(2000000);
    int (*write)(char *data, int size) = gBenchSlave.outMod->Write;
    long long deadline = CounterNow() + (long long)(WriterSeconds * CounterFrequency());
    for (int i = 0;; i++) {
        if (job->paced ? i == PacedCalls : CounterNow() > deadline)
            break;
        long long start = CounterNow();
        if (job->mode == WriteCalls)
            write(gData, 576);
        else
            AddLogLine("   size = 576");
        long long end = CounterNow();
        job->samples.push_back((double)(end - start));
        if (job->paced)
            Sleep(1);
    }
    return 0;
}

struct Figures {
    size_t calls;
    double median;   // microseconds per call
    double p99;
};

Figures Measure(WriterMode mode, bool paced, bool stalled, double readCost)
{
    WriterJob job;
    job.mode = mode;
    job.paced = paced;
    std::vector<HANDLE> threads = { StartThread(TimedWriter, &job) };
    if (stalled)
        WaitForSingleObject(threads[0], INFINITE);
    else
        PumpUntilEnded(threads, nullptr);
    EndThreads(threads);
    SettleLog(120000);
    for (double &sample : job.samples)
        sample -= readCost;
    Figures figures;
    figures.calls = job.samples.size();
    figures.median = TicksToMicroseconds(Percentile(job.samples, 0.50));
    figures.p99 = TicksToMicroseconds(Percentile(job.samples, 0.99));
    return figures;
}

struct CallerCase {
    const char *name;
    bool paced;
    bool stalled;
};

const CallerCase Cases[] = {
    { "window pumps, one Write a millisecond", true, false },
    { "window pumps, writer flat out", false, false },
    { "window stalled 1 s, writer flat out", false, true },
};

} // namespace

bool RunCallerCostBench()
{
    WireRelayToStandIns();
    SetSwitch(OutputWrite, true);
    ShowBenchLog(false);
    double readCost = CounterReadCost();
    printf("2. A logged line as the writing thread pays for it (hidden window at the cap;\n"
           "   a counter-read pair, %.0f ns, subtracted from every sample)\n",
           TicksToNanoseconds(readCost));
    printf("   %-40s %8s | %-27s | %-19s | %s\n", "", "", "Write (5 lines) us/call",
           "us/line from Write", "AddLogLine us/call");
    printf("   %-40s %8s | %8s %8s %9s | %9s %9s | %8s %8s\n", "", "calls", "median", "p99",
           "", "median", "p99", "median", "p99");
    Figures results[3][2];
    for (int c = 0; c < 3; c++) {
        const CallerCase &cc = Cases[c];
        results[c][0] = Measure(WriteCalls, cc.paced, cc.stalled, readCost);
        results[c][1] = Measure(SingleLines, cc.paced, cc.stalled, readCost);
        const Figures &w = results[c][0];
        const Figures &l = results[c][1];
        printf("   %-40s %8u | %8.2f %8.2f %9s | %9.2f %9.2f | %8.2f %8.2f\n", cc.name,
               (unsigned)w.calls, w.median, w.p99, "", w.median / LinesPerWrite,
               w.p99 / LinesPerWrite, l.median, l.p99);
    }
    SetSwitch(OutputWrite, false);

    // The target is for the lines of a record; single lines are shown
    // beside it.
    bool met = true;
    for (int c = 0; c < 3; c++) {
        if (results[c][0].median / LinesPerWrite > TargetMicrosecondsPerLine)
            met = false;
    }
    double stalledRatio = results[2][0].median / results[1][0].median;
    double stalledLineRatio = results[2][1].median / results[1][1].median;
    printf("   stalled against pumping, flat out: median %.2fx (Write), %.2fx (AddLogLine);"
           " p99 %.2fx, %.2fx\n",
           stalledRatio, stalledLineRatio, results[2][0].p99 / results[1][0].p99,
           results[2][1].p99 / results[1][1].p99);
    // A tenth of slack for the noise between two runs of one case.
    if (stalledRatio > 1.1)
        met = false;
    printf("   target: median at most %.0f us a line; stalled no slower than pumping%s\n\n",
           TargetMicrosecondsPerLine, met ? "" : "  (missed)");
    return met;
}
