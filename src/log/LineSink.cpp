// The line sink: AddLogLine, callable from any thread at any time.
//
// The list box belongs to the player's main thread, which created the log
// window.  A line written on that thread goes into the list at once, so a
// call's record stands in the log before the call is forwarded.  A line
// written on any other thread (the slave's decoding thread, say) must never
// wait for the main thread: the main thread may itself be waiting for that
// very thread, as when the slave's Stop waits for its decoder.  Such a line
// is composed, time prefix included, on its own thread, appended to
// gPending under a lock held only for the append, and the window is woken
// by one posted message; the main thread moves the lines into the list.
//
// Invariants:
//   - LogLineCount equals the log lines in the list and the blank item is
//     last: only InsertLogLine changes the list, on the main thread.
//   - gPending holds lines from other threads, oldest first, each thread's
//     in the order it wrote them; never more than MaxLogLines lines nor
//     MaxPendingBytes bytes.  When it is full the oldest waiting line goes:
//     the list shows only the newest MaxLogLines lines, so a line that
//     MaxLogLines newer ones follow could never be seen anyway.
//   - While gDrainRequested is true a drain is on its way (the posted
//     message or the drain timer), so writers need not post again.  The
//     timer keeps running while its ticks find lines, and stops at the
//     first tick that finds none: a writer that logs steadily then posts
//     once, not once for every record (under Wine a posted message costs
//     the writer tens of microseconds).
#include "LineSink.h"
#include "LogWindow.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

const size_t MaxPendingBytes = 16 * 1024 * 1024;
// How long one drain may hold the main thread before it lets the player's
// other messages in.
const double DrainBudgetSeconds = 0.015;

static SRWLOCK gPendingLock = SRWLOCK_INIT;
static char *gPending[MaxLogLines];    // a ring: gPendingFirst is the oldest
static unsigned int gPendingFirst = 0;
static unsigned int gPendingCount = 0;
static size_t gPendingBytes = 0;
static HWND gSinkWindow = nullptr;     // null while lines are not accepted
static bool gDrainRequested = false;

// The thread that owns the window; 0 while there is none.
static std::atomic<DWORD> gWindowThread { 0 };
// True while gSinkWindow is set: lets writers skip all work without a window.
static std::atomic<bool> gSinkOpen { false };

// The calendar time, as time() tells it, read straight from the system
// clock: under Wine time() also looks up the time zone on every call, which
// cost a writer some microseconds a line, more than all the rest of it.
static time_t CalendarTimeNow()
{
    const unsigned long long TicksPerSecond = 10000000;            // of 100 ns
    const unsigned long long UnixEpochTicks = 116444736000000000;   // 1970 since 1601
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    return (time_t)((ticks.QuadPart - UnixEpochTicks) / TicksPerSecond);
}

// "HH:MM:SS   ", as strftime makes it of "%H:%M:%S   ", but without the
// locale machinery that made strftime the costliest step of a line under
// Wine (a microsecond and more for a thread that has been asleep).
static void FormatTimeOfDay(const struct tm *local, char *field)
{
    const int parts[3] = { local->tm_hour, local->tm_min, local->tm_sec };
    for (int i = 0; i < 3; i++) {
        field[3 * i] = (char)('0' + parts[i] / 10 % 10);
        field[3 * i + 1] = (char)('0' + parts[i] % 10);
        field[3 * i + 2] = ':';
    }
    memcpy(field + 8, "   ", 3);
}

// The time of day and three blanks, then the text.  Null on no memory.
static char *ComposeLine(const char *text, size_t *size)
{
    size_t length = strlen(text);
    char *line = (char *)malloc(length + 12);
    if (!line)
        return nullptr;
    time_t now = CalendarTimeNow();
    const struct tm *local = localtime(&now);
    if (local)
        FormatTimeOfDay(local, line);
    else
        memcpy(line, "--:--:--   ", 11);
    memcpy(line + 11, text, length + 1);
    *size = length + 12;
    return line;
}

static char *PopPendingLine()
{
    char *line = gPending[gPendingFirst];
    gPending[gPendingFirst] = nullptr;
    gPendingFirst = (gPendingFirst + 1) % MaxLogLines;
    gPendingCount--;
    gPendingBytes -= strlen(line) + 1;
    return line;
}

static void DropPendingLines()
{
    while (gPendingCount)
        free(PopPendingLine());
}

// Appends a line for the window's thread; true when the window must be
// woken.  The oldest line that had to make room comes back in *dropped,
// to be freed once the lock is released: freeing takes the heap's own
// lock, which other writers would otherwise wait for as well.
static bool PushPendingLine(char *line, size_t size, char **dropped)
{
    while (gPendingCount == MaxLogLines || (gPendingCount && gPendingBytes + size > MaxPendingBytes)) {
        if (*dropped)
            free(*dropped);
        *dropped = PopPendingLine();
    }
    gPending[(gPendingFirst + gPendingCount) % MaxLogLines] = line;
    gPendingCount++;
    gPendingBytes += size;
    bool wake = !gDrainRequested;
    gDrainRequested = true;
    return wake;
}

int AddLogLine(const char *text)
{
    if (!text)
        text = "";
    size_t size = 0;
    if (GetCurrentThreadId() == gWindowThread.load(std::memory_order_relaxed)) {
        if (!LogWindowHandle)
            return 0;
        char *line = ComposeLine(text, &size);
        if (!line)
            return 0;
        InsertLogLine(line);
        free(line);
        return 1;
    }

    if (!gSinkOpen.load(std::memory_order_relaxed))
        return 0;
    char *line = ComposeLine(text, &size);
    if (!line)
        return 0;
    AcquireSRWLockExclusive(&gPendingLock);
    HWND window = gSinkWindow;
    bool wake = false;
    char *dropped = nullptr;
    if (window)
        wake = PushPendingLine(line, size, &dropped);
    ReleaseSRWLockExclusive(&gPendingLock);
    free(dropped);
    if (!window) {
        free(line);
        return 0;
    }
    if (wake && !PostMessageA(window, WM_DRAIN_LOG_LINES, 0, 0)) {
        // The thread's message queue is full: let the next line try again.
        AcquireSRWLockExclusive(&gPendingLock);
        gDrainRequested = false;
        ReleaseSRWLockExclusive(&gPendingLock);
    }
    return 1;
}

void OpenLineSink(HWND window)
{
    AcquireSRWLockExclusive(&gPendingLock);
    gSinkWindow = window;
    gDrainRequested = false;
    ReleaseSRWLockExclusive(&gPendingLock);
    gWindowThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
    gSinkOpen.store(true, std::memory_order_relaxed);
}

void CloseLineSink()
{
    gSinkOpen.store(false, std::memory_order_relaxed);
    gWindowThread.store(0, std::memory_order_relaxed);
    AcquireSRWLockExclusive(&gPendingLock);
    gSinkWindow = nullptr;
    gDrainRequested = false;
    DropPendingLines();
    ReleaseSRWLockExclusive(&gPendingLock);
}

void DrainPendingLines(HWND window)
{
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    LONGLONG budget = (LONGLONG)(frequency.QuadPart * DrainBudgetSeconds);
    bool moved = false;
    for (;;) {
        AcquireSRWLockExclusive(&gPendingLock);
        char *line = nullptr;
        if (gPendingCount)
            line = PopPendingLine();
        else if (!moved)
            gDrainRequested = false;
        ReleaseSRWLockExclusive(&gPendingLock);
        if (!line) {
            // Lines came in: look again at the next tick, as more are likely.
            if (moved)
                SetTimer(window, DrainTimerId, USER_TIMER_MINIMUM, nullptr);
            else
                KillTimer(window, DrainTimerId);
            return;
        }
        moved = true;
        InsertLogLine(line);
        free(line);
        QueryPerformanceCounter(&now);
        if (now.QuadPart - start.QuadPart > budget) {
            // A timer, unlike a posted message, lets input and painting
            // go first, so the player's window stays responsive.
            SetTimer(window, DrainTimerId, USER_TIMER_MINIMUM, nullptr);
            return;
        }
    }
}
