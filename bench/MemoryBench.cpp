// Memory while four threads write a million lines and the window's thread
// is stalled the whole time: the lines waiting for the window must stay
// bounded, so the process's memory stays flat.  Measured at rest, once the
// writer threads exist but before they write (their stacks are the
// baseline of what follows), by a sampler thread at every tenth of the
// lines while they write, once they have ended with the window still
// stalled, and after the window has drained (against the rest figure, as
// the threads are gone by then).
#include "Benchmarks.h"

#include "BenchLog.h"
#include "LineSink.h"
#include "LogWindow.h"
#include "Stopwatch.h"

#include <psapi.h>

#include <cstdio>
#include <cstring>

namespace {

const int Writers = 4;
const int LinesPerWriter = 250000;
const int TotalLines = Writers * LinesPerWriter;
// At every tenth of the lines but the last, when the writers are ending.
const int Samples = 9;
// Flat: while the writers write, memory moves by no more than this, and
// after the drain it is back within this of where it began.
const double FlatLimitBytes = 1024 * 1024;

struct Memory {
    double privateBytes;   // committed memory of the process
    double workingSet;
    double heapBytes;      // busy blocks of every heap of the process, or -1
};

double HeapBusyBytes()
{
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    if (count > 64)
        count = 64;
    double total = 0;
    for (DWORD h = 0; h < count; h++) {
        if (!HeapLock(heaps[h]))
            continue;
        PROCESS_HEAP_ENTRY entry;
        entry.lpData = nullptr;
        while (HeapWalk(heaps[h], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                total += entry.cbData;
        }
        HeapUnlock(heaps[h]);
    }
    return total;
}

Memory ProcessMemory(bool withHeaps)
{
    PROCESS_MEMORY_COUNTERS counters;
    memset(&counters, 0, sizeof counters);
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    Memory memory;
    memory.privateBytes = (double)counters.PagefileUsage;
    memory.workingSet = (double)counters.WorkingSetSize;
    memory.heapBytes = withHeaps ? HeapBusyBytes() : -1;
    return memory;
}

HANDLE gStart = nullptr;
volatile LONG gLinesWritten = 0;
Memory gSamples[Samples];

DWORD WINAPI SampleMemory(void *)
{
    for (int s = 0; s < Samples; s++) {
        LONG due = (LONG)((long long)TotalLines * (s + 1) / (Samples + 1));
        while (gLinesWritten < due)
            Sleep(1);
        gSamples[s] = ProcessMemory(false);
    }
    return 0;
}

DWORD WINAPI WriteNumberedLines(void *context)
{
    int id = (int)(intptr_t)context;
    WaitForSingleObject(gStart, INFINITE);
    char text[96];
    for (int i = 0; i < LinesPerWriter; i++) {
        snprintf(text, sizeof text, "writer %d line %d   Output::Write( char * data, int size )",
                 id, i);
        AddLogLine(text);
        InterlockedIncrement(&gLinesWritten);
    }
    return 0;
}

void PrintMemory(const char *when, const Memory &m, const Memory &before)
{
    printf("   %-36s %8.2f MB %+7.2f MB | %8.2f MB | ", when, m.privateBytes / 1048576,
           (m.privateBytes - before.privateBytes) / 1048576, m.workingSet / 1048576);
    if (m.heapBytes >= 0)
        printf("%7.2f MB %+7.2f MB\n", m.heapBytes / 1048576,
               (m.heapBytes - before.heapBytes) / 1048576);
    else
        printf("%7s\n", "-");
}

unsigned int WriterLinesInList()
{
    unsigned int lines = 0;
    for (unsigned int i = 0; i < LogLineCount; i++) {
        char text[160];
        if (SendMessageA(LogWindowHandle, LB_GETTEXTLEN, i, 0) < (LRESULT)sizeof text) {
            SendMessageA(LogWindowHandle, LB_GETTEXT, i, (LPARAM)text);
            if (strncmp(text + 11, "writer ", 7) == 0)
                lines++;
        }
    }
    return lines;
}

} // namespace

bool RunMemoryBench()
{
    ShowBenchLog(false);
    SettleLog(120000);
    // The list at the cap holds lines of the writers' own length, so that
    // the drain changes what it holds, not how much.
    char text[96];
    for (unsigned int i = 0; i < MaxLogLines; i++) {
        snprintf(text, sizeof text, "before %d line %d   Output::Write( char * data, int size )",
                 (int)(i % 4), (int)(100000 + i));
        AddLogLine(text);
    }
    SettleLog(120000);
    Memory rest = ProcessMemory(true);
    gStart = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    gLinesWritten = 0;
    std::vector<HANDLE> threads;
    for (int w = 0; w < Writers; w++)
        threads.push_back(StartThread(WriteNumberedLines, (void *)(intptr_t)w));
    HANDLE sampler = StartThread(SampleMemory, nullptr);
    Sleep(100);
    Memory before = ProcessMemory(true);

    long long start = CounterNow();
    SetEvent(gStart);
    // The window's thread is stalled: it waits for the writers.
    EndThreads(threads);
    double writeSeconds = (double)(CounterNow() - start) / CounterFrequency();
    WaitForSingleObject(sampler, INFINITE);
    CloseHandle(sampler);
    CloseHandle(gStart);
    Memory stalled = ProcessMemory(true);

    // The newest lines that the list can show are waiting; the drain
    // brings in exactly those.
    long long drainStart = CounterNow();
    SettleLog(120000);
    double drainSeconds = (double)(CounterNow() - drainStart) / CounterFrequency();
    unsigned int arrived = WriterLinesInList();
    Memory after = ProcessMemory(true);

    printf("4. Memory: %d threads x %d lines (%.2f s, %.2f us a line) while the window's\n"
           "   thread is stalled\n",
           Writers, LinesPerWriter, writeSeconds, writeSeconds * 1e6 / TotalLines);
    printf("   %-36s %21s | %11s | %s\n", "", "private bytes", "working set",
           "busy heap blocks");
    PrintMemory("at rest", rest, rest);
    PrintMemory("writer threads started, waiting", before, rest);
    double lowest = gSamples[0].privateBytes, highest = gSamples[0].privateBytes;
    for (int s = 0; s < Samples; s++) {
        char when[64];
        snprintf(when, sizeof when, "after %d lines",
                 (int)((long long)TotalLines * (s + 1) / (Samples + 1)));
        PrintMemory(when, gSamples[s], rest);
        if (gSamples[s].privateBytes < lowest)
            lowest = gSamples[s].privateBytes;
        if (gSamples[s].privateBytes > highest)
            highest = gSamples[s].privateBytes;
    }
    PrintMemory("writers ended, window still stalled", stalled, rest);
    PrintMemory("after the drain", after, rest);
    printf("   lines that reached the list after the stall: %u of %d written (drained in"
           " %.2f s)\n", arrived, TotalLines, drainSeconds);
    bool met = highest - before.privateBytes <= FlatLimitBytes * 2 &&
               highest - lowest <= FlatLimitBytes &&
               after.privateBytes - rest.privateBytes <= FlatLimitBytes &&
               arrived <= MaxLogLines;
    printf("   target: flat (while writing, within 1 MB from the first tenth to the last and\n"
           "   2 MB of the waiting threads; after the drain within 1 MB of rest), waiting lines\n"
           "   bounded by %u%s\n\n", MaxLogLines, met ? "" : "  (missed)");
    return met;
}
