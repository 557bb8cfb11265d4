// The line sink: AddLogLine, callable from any thread at any time.
//
// Every line goes into one queue, in the order in which it reaches the
// sink, whichever thread wrote it; the owner of the list (the log window)
// takes the lines out on its own thread, so the list shows one order.  A
// line written on the owner's thread first moves in every line queued
// before it, so a call's record stands in the list, behind all that came
// before it, by the time the call is forwarded; unless so many wait that
// moving them would hold the owner's thread (the player's) longer than
// OwnerLineBudgetUs: then it waits its turn behind them, and the owner
// brings them all in at its next visit.  The owner visits at a pace of
// its own choosing, by what its work costs it.  A line written on any
// other thread (the slave's decoding thread, say) never waits for the
// owner's thread: that thread may itself be waiting for this very one, as
// when the slave's Stop waits for its decoder.  It is queued under a lock
// held for the append only, and the owner is woken by one posted message.
//
// Invariants of the queue (gWaiting and what goes with it, all under
// gLock):
//   - gWaiting holds the lines not yet shown, oldest first, in the order in
//     which they took the lock; never more than MaxWaitingLines lines nor
//     MaxWaitingBytes bytes.  When it is full the oldest line goes: the list
//     shows only the newest lines, so a line that so many newer ones follow
//     could never be seen anyway.
//   - gFrontSequence is the number of the oldest waiting line; every line
//     pushed gets the next number.  Lines leave at the front only, shown or
//     let go, each advancing gFrontSequence by one.
//   - The time prefix is read and written under the lock, so the prefixes
//     never step backwards along the queue (nor do the milliseconds, when
//     shown, and the threads' marks are numbered in the queue's order); the
//     log file, when there is one, gets each line under the lock too, so it
//     holds the lines in the queue's order, also those that the queue or
//     the list let go later.
//   - While gWakePending is true the owner will visit (a wake-up message
//     is on its way, or the owner has said that it will look again by
//     itself, ExpectOwnerVisit), so writers do not wake it again: at most
//     one wake-up is ever on its way, and none is posted while a visit is
//     due, so the owner is never woken more often than it delivers.  But a
//     wake-up more than StaleWakeMs old with no delivery since is sent
//     again, in case its message was lost (and the owner, too, fetches
//     lines that waited long: see WaitingLinesOverdueMs).  Only the
//     owner's EndOwnerVisits clears it, and only when the queue is empty;
//     and a wake-up that could not be sent at all.
//   - While gOwnerLineWaits, the owner's line numbered gOwnerLineNumber is
//     in the queue (or was let go from its front): later lines of the
//     owner's thread queue behind it instead of going in at once, so that
//     they keep their order, and a wake-up or a visit is on its way.
#include "LineSink.h"

#include "LinePrefix.h"
#include "LogFile.h"
#include "TextEncoding.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

const int PrefixLength = 11;             // "HH:MM:SS   "
// Lines the owner takes out under one holding of the lock.
const unsigned int DeliveryChunk = 256;
// How long a line of the owner's thread may spend moving in the lines
// queued before it: a call's record of a few lines then costs the
// player's thread some milliseconds at most, however fast others write.
const long long OwnerLineBudgetUs = 1500;
// A wake-up older than this, with no delivery since, is sent again.  Well
// above the longest pause the owner makes between two deliveries while
// lines wait: this is for a wake-up that was lost, not for an owner that
// paces its visits.
const DWORD StaleWakeMs = 250;

static SRWLOCK gLock = SRWLOCK_INIT;
static char *gWaiting[MaxWaitingLines];  // a ring: gFirst is the oldest
static unsigned int gFirst = 0;
static unsigned int gCount = 0;
static size_t gBytes = 0;
static uint32_t gFrontSequence = 0;
static bool gOpen = false;
static bool gWakePending = false;
static DWORD gLastProgressTick = 0;     // last wake-up sent or delivery made
static LineSinkOwner gOwner = {};

// The owner's thread; 0 while the sink is closed.  Read without the lock to
// tell the owner's lines from the others.
static std::atomic<DWORD> gOwnerThread { 0 };
// True while the sink is open: lets writers skip all work without an owner.
static std::atomic<bool> gTakingLines { false };
// What the owner may look at without the lock, set at every release of
// it: whether lines wait, and the tick of the last wake-up or delivery.
static std::atomic<bool> gLinesWaiting { false };
static std::atomic<DWORD> gProgressTick { 0 };
// The thread that holds gLock, or 0.
static std::atomic<DWORD> gLockHolder { 0 };
// The time (of the system clock, in 100 ns) with which the newest line
// was stamped, for the owner to tell when lines have stopped coming.
static std::atomic<long long> gNewestLineTime { 0 };
// True while the owner's thread is inside a delivery.
static bool gDelivering = false;
// A line of the owner's thread that waits in the queue (it could not move
// in all the lines before it within its budget), and its number: the
// owner's next lines queue behind it without trying again, until it has
// left the queue.  Under gLock.
static bool gOwnerLineWaits = false;
static uint32_t gOwnerLineNumber = 0;
// While the owner holds the delivery (its window is paused), lines only
// queue: none is shown, not even the owner's own, and the owner is not
// woken.  Under gLock.
static bool gDeliveryHeld = false;

// The lines live in a heap of their own: the window's thread frees each
// chunk it has shown under one holding of this heap's lock, instead of
// meeting the writers at the C runtime's heap for every line (with a
// writer flat out, that took the window's thread a tenth of its time).
// Made when the sink first opens; given back when the module is unloaded.
static HANDLE gLineHeap = nullptr;

static void FreeLine(char *line)
{
    if (line)
        HeapFree(gLineHeap, 0, line);
}

// The prefix of the second last formatted, under gLock.
static unsigned long long gPrefixSecond = ~0ull;
static char gPrefix[PrefixLength];
// The time of the last stamp, under gLock.
static unsigned long long gLastStampTicks = 0;
// Local time less UTC, in seconds, as the last lookup of the zone found.
static long long gZoneOffset = 0;

static void Lock()
{
    AcquireSRWLockExclusive(&gLock);
    gLockHolder.store(GetCurrentThreadId(), std::memory_order_relaxed);
}

static void Unlock()
{
    gLinesWaiting.store(gCount != 0, std::memory_order_relaxed);
    gProgressTick.store(gLastProgressTick, std::memory_order_relaxed);
    gLockHolder.store(0, std::memory_order_relaxed);
    ReleaseSRWLockExclusive(&gLock);
}

// "HH:MM:SS   " of the local time of day, as strftime makes it of
// "%H:%M:%S   ", but without its locale machinery, and once a second only:
// under Wine the time zone lookup of localtime and the locale of strftime
// each cost a writer microseconds a line.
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

// Writes the current time of day into the line's first eleven characters,
// and, in the other forms, its milliseconds and the writing thread's mark,
// moving the text, which waits `room` characters in, up to the prefix.
// Returns the prefix's length.  Under gLock, which also guards the
// one-second cache and the thread numbers.  Without `mayLookUpZone` (a
// handler with little stack left) the local time comes from the offset to
// UTC that the last lookup found.
static size_t StampLine(char *line, PrefixForm form, size_t room, size_t textLength, bool mayLookUpZone,
                        LineStamp *stamp)
{
    const unsigned long long TicksPerSecond = 10000000;            // of 100 ns
    const unsigned long long UnixEpochTicks = 116444736000000000;   // 1970 since 1601
    const long long SecondsPerDay = 86400;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    gNewestLineTime.store((long long)ticks.QuadPart, std::memory_order_relaxed);
    // A clock set back by a moment does not take the prefixes back down
    // the list: they stand still until it has caught up.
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
    stamp->form = form;
    stamp->milliseconds = (unsigned short)(within / 10000);
    stamp->thread = ThreadNumber(GetCurrentThreadId(), gOwnerThread.load(std::memory_order_relaxed));
    if (!form.milliseconds && !form.thread) {
        memcpy(line, gPrefix, PrefixLength);
        return PrefixLength;
    }
    char prefix[MaxPrefixLength];
    size_t length = FormatPrefix(gPrefix, *stamp, form, prefix);
    if (length != room)
        memmove(line + length, line + room, textLength + 1);
    memcpy(line, prefix, length);
    return length;
}

// Room for the prefix, then the text, with room behind it for the line
// break that the log file adds, and behind that the line's stamp
// (StampOfLine).  Null on no memory.
static char *NewLine(const char *text, size_t room, size_t *size)
{
    size_t length = strlen(text);
    char *line = gLineHeap ? (char *)HeapAlloc(gLineHeap, 0, length + room + 3 + sizeof(LineStamp)) : nullptr;
    if (!line)
        return nullptr;
    memcpy(line + room, text, length + 1);
    *size = length + room + 1;
    return line;
}

// A new line with room for the prefix in the form the switches ask for now.
static char *NewLineInCurrentForm(const char *text, PrefixForm *form, size_t *room, size_t *size)
{
    *form = CurrentPrefixForm();
    *room = PrefixRoom(*form);
    return NewLine(text, *room, size);
}

static char *PopFront()
{
    char *line = gWaiting[gFirst];
    gWaiting[gFirst] = nullptr;
    gFirst = (gFirst + 1) % MaxWaitingLines;
    gCount--;
    gBytes -= strlen(line) + 1;
    gFrontSequence++;
    return line;
}

// Stamps and appends a line, and writes it to the log file; returns its
// number.  The oldest line that had to make room comes back in *dropped,
// to be freed once the lock is released: freeing takes the heap's own
// lock, which other writers would otherwise wait for as well.  A failed
// write to the log file leaves its message in `fileFailure` (none is made
// with `littleStack`, nor is the time zone looked up).
static uint32_t PushLine(char *line, size_t size, PrefixForm form, size_t room, char **dropped,
                         char *fileFailure, size_t failureSize, bool littleStack = false)
{
    LineStamp stamp;
    size = size - room + StampLine(line, form, room, size - room - 1, !littleStack, &stamp);
    memcpy(line + size + 1, &stamp, sizeof stamp);
    while (gCount == MaxWaitingLines || (gCount && gBytes + size > MaxWaitingBytes)) {
        FreeLine(*dropped);
        *dropped = PopFront();
    }
    if (LogFileIsOpen())
        AppendLogFileLine(line, size - 1, littleStack ? nullptr : fileFailure, failureSize);
    gWaiting[(gFirst + gCount) % MaxWaitingLines] = line;
    gCount++;
    gBytes += size;
    return gFrontSequence + gCount - 1;
}

static void DropWaitingLines()
{
    while (gCount)
        FreeLine(PopFront());
}

// Takes up to `most` lines from the front, none numbered after `last`;
// *left comes back with the lines up to `last` that still wait after
// these.  The owner's ShowLines comes back in *show, read under the lock:
// another thread may close the sink the moment it is released.
static unsigned int TakeLines(char **lines, unsigned int most, uint32_t last, unsigned int *left,
                              ShowLinesFunction *show)
{
    unsigned int taken = 0;
    Lock();
    *show = gOwner.ShowLines;
    while (gOpen && taken < most && gCount && (int32_t)(last - gFrontSequence) >= 0)
        lines[taken++] = PopFront();
    int32_t upTo = gCount ? (int32_t)(last - gFrontSequence) + 1 : 0;
    *left = upTo > 0 ? ((unsigned int)upTo < gCount ? (unsigned int)upTo : gCount) : 0;
    gLastProgressTick = GetTickCount();
    Unlock();
    return taken;
}

static void ShowAndFree(ShowLinesFunction show, char **lines, unsigned int count,
                        unsigned int coming)
{
    if (show)
        show(lines, count, coming);
    HeapLock(gLineHeap);
    for (unsigned int i = 0; i < count; i++)
        HeapFree(gLineHeap, HEAP_NO_SERIALIZE, lines[i]);
    HeapUnlock(gLineHeap);
}

// Shows the lines that wait now (with `last`, up to line *last), for at
// most `budgetUs` microseconds (0: no limit).  The owner learns how many
// lines come, so that lines which push out most of its list can start it
// afresh instead of deleting its lines one by one.  On the owner's thread.
static DeliveryResult Deliver(const uint32_t *last, long long budgetUs)
{
    char *lines[DeliveryChunk];
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    long long budget = frequency.QuadPart * budgetUs / 1000000;
    gDelivering = true;
    Lock();
    uint32_t upTo = last ? *last : gFrontSequence + gCount - 1;
    Unlock();
    DeliveryResult result = NoLinesWaiting;
    for (;;) {
        ShowLinesFunction show = nullptr;
        unsigned int left = 0;
        unsigned int count = TakeLines(lines, DeliveryChunk, upTo, &left, &show);
        if (count == 0)
            break;
        ShowAndFree(show, lines, count, count + left);
        result = AllLinesShown;
        QueryPerformanceCounter(&now);
        if (left && budgetUs && now.QuadPart - start.QuadPart >= budget) {
            result = LinesLeft;
            break;
        }
    }
    gDelivering = false;
    return result;
}

// Wakes the owner: a posted message, or, when the thread's posted queue is
// full, a notification, which does not go through that queue.  When both
// fail the lines wait for the next line's wake-up or for the owner to
// notice them (WaitingLinesOverdueMs).
static void WakeOwner(HWND window, UINT message)
{
    if (PostMessageA(window, message, 0, 0) || SendNotifyMessageA(window, message, 0, 0))
        return;
    Lock();
    gWakePending = false;
    Unlock();
}

int AddLogLine(const char *text)
{
    if (!gTakingLines.load(std::memory_order_relaxed))
        return 0;
    if (!text)
        text = "";
    PrefixForm form;
    size_t room = 0;
    size_t size = 0;
    char *line = NewLineInCurrentForm(text, &form, &room, &size);
    if (!line)
        return 0;
    // A line of the owner's thread goes in at once, unless it comes from
    // inside a delivery (a fault line, say): then it waits its turn like
    // any other thread's.
    bool deliverNow = GetCurrentThreadId() == gOwnerThread.load(std::memory_order_relaxed) &&
                      !gDelivering;

    char *dropped = nullptr;
    bool wake = false;
    uint32_t number = 0;
    LineSinkOwner owner;
    char fileFailure[FileMessageSize];
    fileFailure[0] = '\0';
    Lock();
    bool open = gOpen;
    owner = gOwner;
    if (open) {
        number = PushLine(line, size, form, room, &dropped, fileFailure, sizeof fileFailure);
        if (gDeliveryHeld)
            deliverNow = false;
        if (deliverNow && gOwnerLineWaits) {
            if ((int32_t)(gOwnerLineNumber - gFrontSequence) >= 0)
                deliverNow = false;   // behind the owner's own line that waits
            else
                gOwnerLineWaits = false;
        }
        if (!deliverNow && !gDeliveryHeld) {
            DWORD now = GetTickCount();
            wake = !gWakePending || now - gLastProgressTick > StaleWakeMs;
            if (wake) {
                gWakePending = true;
                gLastProgressTick = now;
            }
        }
    }
    Unlock();
    FreeLine(dropped);
    if (!open) {
        FreeLine(line);
        return 0;
    }
    if (deliverNow) {
        // Everything queued before this line goes in first, then the line;
        // but no more than the budget of a line of the owner's thread: a
        // writer far faster than the list would make every line of a
        // call's record chase the lines written while the one before it
        // went in.  Then the line waits its turn behind them, and the owner
        // is woken to bring them in.
        if (Deliver(&number, OwnerLineBudgetUs) == LinesLeft) {
            Lock();
            gOwnerLineWaits = (int32_t)(number - gFrontSequence) >= 0;
            gOwnerLineNumber = number;
            wake = gOpen && !gWakePending;
            if (wake) {
                gWakePending = true;
                gLastProgressTick = GetTickCount();
            }
            Unlock();
            if (wake)
                WakeOwner(owner.window, owner.wakeMessage);
        }
    } else if (wake) {
        WakeOwner(owner.window, owner.wakeMessage);
    }
    // The file is closed by now, so this line goes to the window only.
    if (fileFailure[0])
        AddLogLine(fileFailure);
    return 1;
}

int AddLogLineWithLittleStack(const char *text)
{
    if (!gTakingLines.load(std::memory_order_relaxed))
        return 0;
    PrefixForm form;
    size_t room = 0;
    size_t size = 0;
    char *line = NewLineInCurrentForm(text, &form, &room, &size);
    if (!line)
        return 0;
    char *dropped = nullptr;
    Lock();
    bool open = gOpen;
    if (open)
        PushLine(line, size, form, room, &dropped, nullptr, 0, true);
    Unlock();
    FreeLine(dropped);
    if (!open)
        FreeLine(line);
    return open ? 1 : 0;
}

void OpenLineSink(const LineSinkOwner &owner)
{
    if (!gLineHeap)
        gLineHeap = HeapCreate(0, 0, 0);
    Lock();
    DropWaitingLines();
    ForgetThreadMarks();
    gOwner = owner;
    gOpen = true;
    gWakePending = false;
    gOwnerLineWaits = false;
    gDeliveryHeld = false;
    Unlock();
    gOwnerThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
    gTakingLines.store(true, std::memory_order_relaxed);
}

bool OpenLineSinkFile(const char *path, char *message, size_t messageSize)
{
    wchar_t widePath[MAX_PATH];
    Utf8ToWide(path, widePath, MAX_PATH);
    return OpenLineSinkFile(widePath, message, messageSize);
}

bool OpenLineSinkFile(const wchar_t *path, char *message, size_t messageSize)
{
    Lock();
    bool opened = OpenLogFile(path, message, messageSize);
    Unlock();
    return opened;
}

void CloseLineSinkFile()
{
    Lock();
    CloseLogFile();
    Unlock();
}

void CloseLineSink()
{
    gTakingLines.store(false, std::memory_order_relaxed);
    gOwnerThread.store(0, std::memory_order_relaxed);
    Lock();
    CloseLogFile();
    gOpen = false;
    gWakePending = false;
    gDeliveryHeld = false;
    DropWaitingLines();
    gOwner = LineSinkOwner();
    Unlock();
}

DeliveryResult DeliverWaitingLines(DWORD budgetMs)
{
    if (gDelivering || GetCurrentThreadId() != gOwnerThread.load(std::memory_order_relaxed))
        return NoLinesWaiting;
    Lock();
    bool held = gDeliveryHeld;
    Unlock();
    if (held)
        return NoLinesWaiting;
    return Deliver(nullptr, (budgetMs ? budgetMs : 1) * 1000LL);
}

void HoldLineDelivery(bool held)
{
    Lock();
    gDeliveryHeld = held && gOpen;
    Unlock();
}

unsigned long LinesTakenSoFar()
{
    Lock();
    unsigned long taken = gFrontSequence + gCount;
    Unlock();
    return taken;
}

LineStamp StampOfLine(const char *line)
{
    LineStamp stamp;
    memcpy(&stamp, line + strlen(line) + 2, sizeof stamp);
    return stamp;
}

void ExpectOwnerVisit()
{
    Lock();
    if (gOpen) {
        gWakePending = true;
        gLastProgressTick = GetTickCount();
    }
    Unlock();
}

bool EndOwnerVisits()
{
    Lock();
    bool idle = gCount == 0;
    if (idle)
        gWakePending = false;
    Unlock();
    return idle;
}

bool LineSinkLockedByThisThread()
{
    return gLockHolder.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

void EndLineSink()
{
    CloseLineSink();
    if (gLineHeap)
        HeapDestroy(gLineHeap);
    gLineHeap = nullptr;
}

long long MicrosecondsSinceNewestLine()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    long long since = ((long long)ticks.QuadPart - gNewestLineTime.load(std::memory_order_relaxed)) / 10;
    return since > 0 ? since : 0;
}

bool LinesAreWaiting()
{
    return gLinesWaiting.load(std::memory_order_relaxed);
}

DWORD WaitingLinesOverdueMs()
{
    if (!gLinesWaiting.load(std::memory_order_relaxed))
        return 0;
    return GetTickCount() - gProgressTick.load(std::memory_order_relaxed);
}
