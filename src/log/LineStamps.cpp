// The stamps of the line sink's lines.
//
// Invariants (all under the sink's lock):
//   - The prefix is read and written under the lock, so the prefixes never
//     step backwards along the queue (nor do the milliseconds, when shown):
//     a clock set back by a moment makes them stand still until it has
//     caught up (gLastStampTicks).
//   - gPrefix is "HH:MM:SS   " of the second gPrefixSecond: formatted once a
//     second only, for under Wine the time zone lookup of localtime and
//     the locale of strftime each cost a writer microseconds a line.
//   - gZoneOffset is local time less UTC as the last lookup found it: a
//     handler with little stack, which may not look the zone up, stamps
//     with it.
//   - gNewestLineTime, read without the lock, is the system time of the
//     newest stamp.
#include "LineStamps.h"

#include "LineSink.h"
#include "LogStartRow.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

const int PrefixLength = 11;             // "HH:MM:SS   "

static unsigned long long gPrefixSecond = ~0ull;
static char gPrefix[PrefixLength];
static unsigned long long gLastStampTicks = 0;
// The prefix with milliseconds or thread of the last reading of the
// clock, in the form it was made in: formatted once for all its lines.
static char gLongPrefix[MaxPrefixLength];
static size_t gLongPrefixLength = 0;
static PrefixForm gLongPrefixForm = {};
static bool gLongPrefixValid = false;
static long long gZoneOffset = 0;
// The time (of the system clock, in 100 ns) with which the newest line
// was stamped, for the owner to tell when lines have stopped coming.
static std::atomic<long long> gNewestLineTime { 0 };

// The system's clock.  Where the system has it (not before Windows 8), the
// precise one: under Wine it costs a third of the other's 90 ns, which
// every hand-over of lines pays once.  Chosen as the sink opens, for a
// handler with little stack must not look it up.
typedef void(WINAPI *ReadSystemTime)(FILETIME *now);
static std::atomic<ReadSystemTime> gReadSystemTime { GetSystemTimeAsFileTime };

void ChooseLineClock()
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC precise = kernel ? GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
    if (precise)
        gReadSystemTime.store((ReadSystemTime)(void *)precise, std::memory_order_relaxed);
}

static unsigned long long SystemTimeNow()
{
    FILETIME now;
    gReadSystemTime.load(std::memory_order_relaxed)(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    return ticks.QuadPart;
}

// "HH:MM:SS   " of the local time of day, as strftime makes it of
// "%H:%M:%S   ", but without its locale machinery.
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

void ReadLineClock(bool mayLookUpZone, DWORD ownerThread, LineStamp *stamp)
{
    const unsigned long long TicksPerSecond = 10000000;            // of 100 ns
    const unsigned long long UnixEpochTicks = 116444736000000000;   // 1970 since 1601
    const long long SecondsPerDay = 86400;
    ULARGE_INTEGER ticks;
    ticks.QuadPart = SystemTimeNow();
    gNewestLineTime.store((long long)ticks.QuadPart, std::memory_order_relaxed);
    if (ticks.QuadPart < gLastStampTicks && gLastStampTicks - ticks.QuadPart < 2 * TicksPerSecond)
        ticks.QuadPart = gLastStampTicks;
    gLastStampTicks = ticks.QuadPart;
    unsigned long long second = (ticks.QuadPart - UnixEpochTicks) / TicksPerSecond;
    if (second != gPrefixSecond && !mayLookUpZone) {
        long long local = ((long long)(second % SecondsPerDay) + gZoneOffset) % SecondsPerDay;
        if (local < 0)
            local += SecondsPerDay;
        struct tm clock = {};
        clock.tm_hour = (int)(local / 3600);
        clock.tm_min = (int)(local / 60 % 60);
        clock.tm_sec = (int)(local % 60);
        FormatTimeOfDay(&clock, gPrefix);
        gPrefixSecond = second;
    } else if (second != gPrefixSecond) {
        time_t calendar = (time_t)second;
        const struct tm *local = localtime(&calendar);
        if (local) {
            FormatTimeOfDay(local, gPrefix);
            long long ofDay = local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec;
            gZoneOffset = (ofDay - (long long)(second % SecondsPerDay)) % SecondsPerDay;
        } else {
            memcpy(gPrefix, "--:--:--   ", PrefixLength);
        }
        gPrefixSecond = second;
    }
    // The milliseconds from the second's remainder, in 32 bits: a second
    // 64-bit division would cost a 32-bit writer more than the rest of the
    // prefix.  They and the thread's number go with every line, shown or
    // not, for the window to show the line in another form later.
    unsigned int within = (unsigned int)(ticks.QuadPart - UnixEpochTicks - second * TicksPerSecond);
    stamp->milliseconds = (unsigned short)(within / 10000);
    stamp->thread = ThreadNumber(GetCurrentThreadId(), ownerThread);
    gLongPrefixValid = false;
}

size_t StampLine(char *line, PrefixForm form, size_t room, size_t textLength, LineStamp *stamp)
{
    stamp->form = form;
    if (!form.milliseconds && !form.thread) {
        memcpy(line, gPrefix, PrefixLength);
        return PrefixLength;
    }
    // The lines of one reading of the clock share their prefix.
    if (!gLongPrefixValid || gLongPrefixForm.milliseconds != form.milliseconds ||
        gLongPrefixForm.thread != form.thread) {
        gLongPrefixLength = FormatPrefix(gPrefix, *stamp, form, gLongPrefix);
        gLongPrefixForm = form;
        gLongPrefixValid = true;
    }
    size_t length = gLongPrefixLength;
    if (length != room)
        memmove(line + length, line + room, textLength + 1);
    memcpy(line, gLongPrefix, length);
    return length;
}

size_t StampLogStartRow(char *row, DWORD ownerThread)
{
    PrefixForm form = CurrentPrefixForm();
    size_t room = PrefixRoom(form);
    row[room] = '\0';
    LineStamp stamp;
    ReadLineClock(true, ownerThread, &stamp);
    size_t length = StampLine(row, form, room, 0, &stamp);
    time_t calendar = (time_t)gPrefixSecond;
    const struct tm *local = localtime(&calendar);
    if (local)
        FormatLogStartText((long long)gPrefixSecond, *local, row + length, LogStartTextSize);
    else
        snprintf(row + length, LogStartTextSize, "Log started");
    return length + strlen(row + length);
}

long long MicrosecondsSinceNewestLine()
{
    long long since = ((long long)SystemTimeNow() - gNewestLineTime.load(std::memory_order_relaxed)) / 10;
    return since > 0 ? since : 0;
}
