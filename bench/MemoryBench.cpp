// Memory while four threads write a million lines and the window's thread
// is stalled the whole time: the lines waiting for the window must stay
// bounded, so the process's memory stays flat.  Measured before, while the
// writers write (a sampler thread, every 20 ms), once they have ended
// with the window still stalled, and after the window has drained.
#include "Benchmarks.h"

#include "BenchLog.h"
#include "LogWindow.h"
#include "Stopwatch.h"

#include <psapi.h>

#include <cstdio>
#include <cstring>

namespace {

const int Writers = 4;
const int LinesPerWriter = 250000;
// Flat: what stays after the drain may exceed what was there before by no
// more than this.
const double FlatLimitBytes = 1024 * 1024;

struct Memory {
    double privateBytes;   // committed memory of the process
    double workingSet;
    double heapBytes;      // busy blocks of every heap of the process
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

volatile LONG gWritersLeft = 0;
Memory gPeak;

DWORD WINAPI SampleMemory(void *)
{
    while (gWritersLeft > 0) {
        Memory now = ProcessMemory(false);
        if (now.privateBytes > gPeak.privateBytes)
            gPeak.privateBytes = now.privateBytes;
        if (now.workingSet > gPeak.workingSet)
            gPeak.workingSet = now.workingSet;
        Sleep(20);
    }
    return 0;
}

struct WriterJob {
    int id;
};

DWORD WINAPI WriteNumberedLines(void *context)
{
    const WriterJob *job = (const WriterJob *)context;
    char text[96];
    for (int i = 0; i < LinesPerWriter; i++) {
        snprintf(text, sizeof text, "writer %d line %d   Output::Write( char * data, int size )",
                 job->id, i);
        AddLogLine(text);
    }
    InterlockedDecrement(&gWritersLeft);
    return 0;
}

void PrintMemory(const char *when, const Memory &m, const Memory &before)
{
    printf("   %-34s %9.1f MB %+8.2f MB | %9.1f MB | ", when, m.privateBytes / 1048576,
           (m.privateBytes - before.privateBytes) / 1048576, m.workingSet / 1048576);
    if (m.heapBytes >= 0)
        printf("%8.2f MB %+8.2f MB\n", m.heapBytes / 1048576,
               (m.heapBytes - before.heapBytes) / 1048576);
    else
        printf("%8s\n", "-");
}

} // namespace

bool RunMemoryBench()
{
    ShowBenchLog(false);
    SettleLog(120000);
    Memory before = ProcessMemory(true);
    gPeak = before;

    gWritersLeft = Writers;
    WriterJob jobs[Writers];
    std::vector<HANDLE> threads;
    long long start = CounterNow();
    for (int w = 0; w < Writers; w++) {
        jobs[w].id = w;
        threads.push_back(StartThread(WriteNumberedLines, &jobs[w]));
    }
    HANDLE sampler = StartThread(SampleMemory, nullptr);
    // The window's thread is stalled: it waits for the writers.
    EndThreads(threads);
    double writeSeconds = (double)(CounterNow() - start) / CounterFrequency();
    WaitForSingleObject(sampler, INFINITE);
    CloseHandle(sampler);
    Memory stalled = ProcessMemory(true);

    // The newest lines that the list can show are waiting; the drain then
    // brings in exactly those.
    unsigned int arrived = 0;
    long long drainStart = CounterNow();
    SettleLog(120000);
    double drainSeconds = (double)(CounterNow() - drainStart) / CounterFrequency();
    for (unsigned int i = 0; i < LogLineCount; i++) {
        char text[160];
        if (SendMessageA(LogWindowHandle, LB_GETTEXTLEN, i, 0) < (LRESULT)sizeof text) {
            SendMessageA(LogWindowHandle, LB_GETTEXT, i, (LPARAM)text);
            if (strncmp(text + 11, "writer ", 7) == 0)
                arrived++;
        }
    }
    Memory after = ProcessMemory(true);

    printf("4. Memory: %d threads x %d lines (%.2f s) while the window's thread is stalled\n",
           Writers, LinesPerWriter, writeSeconds);
    printf("   %-34s %23s | %12s | %s\n", "", "private bytes", "working set",
           "busy heap blocks");
    PrintMemory("before", before, before);
    gPeak.heapBytes = -1;
    PrintMemory("peak while writing", gPeak, before);
    PrintMemory("writers done, window still stalled", stalled, before);
    PrintMemory("after the drain", after, before);
    printf("   lines waiting for the window when it woke: %u of %d written (drained in %.2f s)\n",
           arrived, Writers * LinesPerWriter, drainSeconds);
    bool met = after.privateBytes - before.privateBytes <= FlatLimitBytes &&
               gPeak.privateBytes - before.privateBytes <= FlatLimitBytes * 4 &&
               arrived <= MaxLogLines;
    printf("   target: flat (peak within 4 MB, after within 1 MB of before), waiting lines"
           " bounded by %u%s\n\n", MaxLogLines, met ? "" : "  (missed)");
    return met;
}
