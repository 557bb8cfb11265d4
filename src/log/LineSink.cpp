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
// The lines of one hand-over (AddLogLines: a call's record before its
// forward, or after it) are queued one behind the other, in one holding
// of the lock.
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
//     shown, and the threads' marks are numbered in the queue's order).
//     Each line's row for the log file, when there is one, is queued in
//     the same holding of the lock as the line, so the file gets the lines
//     in the queue's order, also those that the queue or the list let go
//     later.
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
//
// The log file's rows are written outside the lock, the waiting threads'
// all at once, by one of them: a write costs a writer some microseconds
// under Wine, and writing each line's row under the lock made every other
// writer wait for it, and the lock, which is not fair, let one writer take
// it turn after turn while another waited for milliseconds, once for
// seconds.  Invariants of the rows (under gLock):
//   - gFileFill holds the rows of the lines queued since the last write
//     began, in the queue's order: generation gFillGeneration.  A writer
//     notes the generation its rows went into and does not return before
//     gWrittenGeneration has reached it: each row is in the file before
//     its AddLogLine returns.
//   - At most one thread writes at a time (gFileWriting, gFileWriter).  It
//     takes all of gFileFill as one generation, leaves gFileFill the spare
//     buffer, lets the lock go for the one write of those rows, and, back
//     under the lock, sets gWrittenGeneration to that generation and wakes
//     the threads that wait.  Generations are written whole and in order,
//     so the file holds the rows in the queue's order.
//   - A writer whose rows wait writes them itself when no one writes, and
//     otherwise sleeps until the write in progress ends.  So no writer
//     waits for more than the write in progress and the one that takes its
//     own rows, however many threads write: all that queued meanwhile go
//     out in one write, each thread's whole hand-over in it, and no thread
//     can queue again before those that wait with it are served.
//   - The file is closed or opened anew only when no one writes and
//     gFileFill is empty.
//   - A line of a handler with little stack waits until no one writes,
//     then writes the rows queued before it and its own row itself, under
//     the lock.
#include "LineSink.h"

#include "LinePrefix.h"
#include "LogFile.h"
#include "LogStartRow.h"
#include "TextEncoding.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

const int PrefixLength = 11;             // "HH:MM:SS   "
// Lines the owner takes out under one holding of the lock.
const unsigned int DeliveryChunk = 256;
// The same for a line of the owner's thread moving in the lines before it:
// its budget is judged chunk by chunk, by the chunk before, and a whole
// chunk of the window's work on its list (each line's stamp kept, the
// screen kept true) costs about a budget of its own.
const unsigned int OwnerLineChunk = 32;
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
// The thread that writes the log file's rows for the others, or 0.
static std::atomic<DWORD> gFileWriter { 0 };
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

// The log file's rows that wait to be written (see the top of the file),
// under gLock.  Their buffers come from the line heap: made as rows come,
// grown for a long line, and given back when the file closes (a buffer
// grown far beyond the usual is given back after its write).
struct FileRows {
    char *data;
    size_t used;
    size_t capacity;
};
const size_t FileRowsFirstSize = 64 * 1024;
const size_t FileRowsKeptSize = 1024 * 1024;
static FileRows gFileFill = {};
static FileRows gFileSpare = {};
static uint32_t gFillGeneration = 1;
static uint32_t gWrittenGeneration = 0;
static bool gFileWriting = false;
static unsigned int gFileWaiters = 0;
// A row could not be queued (no memory): the file takes no more rows and
// is closed at the next write, which says so.
static bool gFileRowsLost = false;
static CONDITION_VARIABLE gFileWritten = CONDITION_VARIABLE_INIT;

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
// break that the log file adds (when a handler's line is written as it
// stands), and behind that the line's stamp (StampOfLine).  Null on no
// memory.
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

// A new line with room for the prefix in the form the switches ask for
// now; null when the sink takes no lines (or on no memory).
static char *NewLineIfTaking(const char *text, PrefixForm *form, size_t *room, size_t *size)
{
    if (!gTakingLines.load(std::memory_order_relaxed))
        return nullptr;
    *form = CurrentPrefixForm();
    *room = PrefixRoom(*form);
    return NewLine(text ? text : "", *room, size);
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

// The lines that had to make room in the queue, to be freed once the lock
// is released: freeing takes the heap's own lock, which other writers
// would otherwise wait for as well.  More than it holds are freed at once.
struct DroppedLines {
    unsigned int count;
    char *lines[MaxBatchLines];
};

static void FreeDroppedLines(DroppedLines *dropped)
{
    for (unsigned int i = 0; i < dropped->count; i++)
        FreeLine(dropped->lines[i]);
    dropped->count = 0;
}

// Room for `more` bytes behind the rows in gFileFill.  Under gLock.
static bool MakeFileRoom(size_t more)
{
    FileRows &fill = gFileFill;
    if (fill.capacity - fill.used >= more)
        return true;
    size_t capacity = fill.capacity ? fill.capacity : FileRowsFirstSize;
    while (capacity - fill.used < more) {
        if (capacity > (size_t)-1 / 2)
            return false;
        capacity *= 2;
    }
    void *data = fill.data ? HeapReAlloc(gLineHeap, 0, fill.data, capacity)
                           : HeapAlloc(gLineHeap, 0, capacity);
    if (!data)
        return false;
    fill.data = (char *)data;
    fill.capacity = capacity;
    return true;
}

// Queues a stamped line's row, its text and a CRLF, for the next write.
// Under gLock.
static void QueueFileRow(const char *line, size_t length)
{
    if (gFileRowsLost || !MakeFileRoom(length + 2)) {
        gFileRowsLost = true;
        return;
    }
    memcpy(gFileFill.data + gFileFill.used, line, length);
    memcpy(gFileFill.data + gFileFill.used + length, "\r\n", 2);
    gFileFill.used += length + 2;
}

static void FreeFileRows(FileRows *rows)
{
    if (rows->data)
        HeapFree(gLineHeap, 0, rows->data);
    *rows = FileRows{};
}

static void SetLockHolder(DWORD thread)
{
    gLockHolder.store(thread, std::memory_order_relaxed);
}

// Writes the rows that wait, as the one thread that writes now, and wakes
// the threads that wait for them.  Under gLock, which it lets go for the
// write, so that other threads queue their lines meanwhile (their rows go
// in the next write).  A failed write closes the file, and `message`
// (unless null) says why.
static void WriteWaitingRows(char *message, size_t messageSize)
{
    gFileWriting = true;
    gFileWriter.store(GetCurrentThreadId(), std::memory_order_relaxed);
    FileRows rows = gFileFill;
    gFileFill = gFileSpare;
    gFileSpare = FileRows{};
    uint32_t generation = gFillGeneration++;
    bool lost = gFileRowsLost;
    bool open = LogFileIsOpen();
    Unlock();
    bool written = !open || rows.used == 0 || WriteLogFileRows(rows.data, rows.used, message, messageSize);
    Lock();
    rows.used = 0;
    if (rows.capacity > FileRowsKeptSize)
        FreeFileRows(&rows);
    gFileSpare = rows;
    if (open && (!written || lost)) {
        if (written && message)
            DescribeLogFileWriteFailure(ERROR_NOT_ENOUGH_MEMORY, message, messageSize);
        CloseLogFile();
        gFileFill.used = 0;
    }
    gWrittenGeneration = generation;
    gFileWriting = false;
    gFileWriter.store(0, std::memory_order_relaxed);
    if (gFileWaiters)
        WakeAllConditionVariable(&gFileWritten);
}

// Returns once the rows of `generation` are in the file (or the file has
// been closed): writes them itself when no other thread writes, else
// sleeps until the write in progress ends.  Under gLock, which it lets go
// meanwhile.
static void WaitForFileRows(uint32_t generation, char *message, size_t messageSize)
{
    DWORD self = GetCurrentThreadId();
    while ((int32_t)(gWrittenGeneration - generation) < 0) {
        if (!gFileWriting) {
            WriteWaitingRows(message, messageSize);
            continue;
        }
        gFileWaiters++;
        SetLockHolder(0);
        SleepConditionVariableSRW(&gFileWritten, &gLock, INFINITE, 0);
        SetLockHolder(self);
        gFileWaiters--;
    }
}

// Every row queued so far is in the file, and no one writes; the file may
// be closed.  Under gLock.
static void SettleFileRows()
{
    char message[FileMessageSize];
    WaitForFileRows(gFillGeneration, message, sizeof message);
}

// Closes the log file once its rows are written, and gives back their
// buffers.  Under gLock.
static void CloseFileOfSink()
{
    SettleFileRows();
    CloseLogFile();
    FreeFileRows(&gFileFill);
    FreeFileRows(&gFileSpare);
    gFileRowsLost = false;
}

// Stamps and appends a line; returns its number.  With `toFile` (and a
// log file open) its row is queued for the file.  Lines that had to make
// room go to `dropped`.  Without `mayLookUpZone` (a handler with little
// stack) the time zone is not looked up.
static uint32_t PushLine(char *line, size_t size, PrefixForm form, size_t room, DroppedLines *dropped,
                         bool toFile, bool mayLookUpZone = true)
{
    LineStamp stamp;
    size = size - room + StampLine(line, form, room, size - room - 1, mayLookUpZone, &stamp);
    memcpy(line + size + 1, &stamp, sizeof stamp);
    while (gCount == MaxWaitingLines || (gCount && gBytes + size > MaxWaitingBytes)) {
        if (dropped->count == MaxBatchLines)
            FreeDroppedLines(dropped);
        dropped->lines[dropped->count++] = PopFront();
    }
    if (toFile && LogFileIsOpen())
        QueueFileRow(line, size - 1);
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
    long long chunkStart = start.QuadPart;
    for (;;) {
        ShowLinesFunction show = nullptr;
        unsigned int left = 0;
        unsigned int count = TakeLines(lines, last ? OwnerLineChunk : DeliveryChunk, upTo, &left, &show);
        if (count == 0)
            break;
        // A line of the owner's thread tells only of the lines it moves in
        // itself: those after them may wait for a visit, and a list started
        // afresh for them would cost the line far more than its budget.
        ShowAndFree(show, lines, count, last ? count : count + left);
        result = AllLinesShown;
        QueryPerformanceCounter(&now);
        // A line of the owner's thread stops before a chunk that would
        // take it past its budget, judged by the chunk before.
        long long ahead = last ? now.QuadPart - chunkStart : 0;
        chunkStart = now.QuadPart;
        if (left && budgetUs && now.QuadPart - start.QuadPart + ahead >= budget) {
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

// Queues the lines, one behind the other, and their rows for the log file,
// and returns once the rows are in the file; then a line of the owner's
// thread moves in the lines before it, or the owner is woken.  The lines
// belong to the sink from here on.
static int HandOver(char *const *lines, const size_t *sizes, unsigned int count, PrefixForm form,
                    size_t room)
{
    // The owner's lines go in at once, unless they come from inside a
    // delivery (a fault line, say): then they wait their turn like any
    // other thread's.
    bool deliverNow = GetCurrentThreadId() == gOwnerThread.load(std::memory_order_relaxed) &&
                      !gDelivering;

    DroppedLines dropped;
    dropped.count = 0;
    bool wake = false;
    uint32_t number = 0;
    LineSinkOwner owner;
    char fileFailure[FileMessageSize];
    fileFailure[0] = '\0';
    Lock();
    bool open = gOpen;
    owner = gOwner;
    if (open) {
        for (unsigned int i = 0; i < count; i++)
            number = PushLine(lines[i], sizes[i], form, room, &dropped, true);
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
        if (LogFileIsOpen())
            WaitForFileRows(gFillGeneration, fileFailure, sizeof fileFailure);
    }
    Unlock();
    FreeDroppedLines(&dropped);
    if (!open) {
        for (unsigned int i = 0; i < count; i++)
            FreeLine(lines[i]);
        return 0;
    }
    if (deliverNow) {
        // Everything queued before these lines goes in first, then the
        // lines; but no more than the budget of a line of the owner's
        // thread: a writer far faster than the list would make every line
        // of a call's record chase the lines written while the one before
        // it went in.  Then the lines wait their turn behind them, and the
        // owner is woken to bring them in.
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

void StartLineBatch(LineBatch *batch)
{
    batch->count = 0;
    batch->taking = gTakingLines.load(std::memory_order_relaxed);
    batch->form = CurrentPrefixForm();
    batch->room = PrefixRoom(batch->form);
}

void AddToLineBatch(LineBatch *batch, const char *text)
{
    if (!batch->taking)
        return;
    if (batch->count == MaxBatchLines) {
        HandOver(batch->lines, batch->sizes, batch->count, batch->form, batch->room);
        batch->count = 0;
    }
    char *line = NewLine(text ? text : "", batch->room, &batch->sizes[batch->count]);
    if (line)
        batch->lines[batch->count++] = line;
}

int AddLogLines(LineBatch *batch)
{
    unsigned int count = batch->count;
    batch->count = 0;
    if (!batch->taking || count == 0)
        return 0;
    return HandOver(batch->lines, batch->sizes, count, batch->form, batch->room);
}

int AddLogLine(const char *text)
{
    PrefixForm form;
    size_t room = 0;
    size_t size = 0;
    char *line = NewLineIfTaking(text, &form, &room, &size);
    if (!line)
        return 0;
    return HandOver(&line, &size, 1, form, room);
}

// The row of a line for a handler with little stack goes to the file at
// once, written by its own thread under the lock, behind the rows queued
// before it: it waits only for a write in progress by another thread.
// No message is made when the write fails.  Under gLock, no one writing.
static void WriteRowsAndLineAtOnce(char *line, size_t length)
{
    gFileWriting = true;
    gFileWriter.store(GetCurrentThreadId(), std::memory_order_relaxed);
    bool written = gFileFill.used == 0 || WriteLogFileRows(gFileFill.data, gFileFill.used, nullptr, 0);
    gFileFill.used = 0;
    if (written && !gFileRowsLost)
        written = AppendLogFileLine(line, length, nullptr, 0);
    if (!written || gFileRowsLost)
        CloseLogFile();
    gWrittenGeneration = gFillGeneration++;
    gFileWriting = false;
    gFileWriter.store(0, std::memory_order_relaxed);
    if (gFileWaiters)
        WakeAllConditionVariable(&gFileWritten);
}

int AddLogLineWithLittleStack(const char *text)
{
    PrefixForm form;
    size_t room = 0;
    size_t size = 0;
    char *line = NewLineIfTaking(text, &form, &room, &size);
    if (!line)
        return 0;
    DroppedLines dropped;
    dropped.count = 0;
    DWORD self = GetCurrentThreadId();
    Lock();
    while (gFileWriting && gFileWriter.load(std::memory_order_relaxed) != self) {
        Unlock();
        Sleep(0);
        Lock();
    }
    bool open = gOpen;
    if (open) {
        PushLine(line, size, form, room, &dropped, false, false);
        if (LogFileIsOpen() && !gFileWriting)
            WriteRowsAndLineAtOnce(line, strlen(line));
    }
    Unlock();
    FreeDroppedLines(&dropped);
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

// The row that begins the run in the file just opened: the prefix in the
// form of the lines that follow, stamped as they are, then the date, time
// and offset from UTC of the prefix's own second.  To the file only.
// Under gLock.
static bool AppendLogStartRow(char *message, size_t messageSize)
{
    char row[MaxPrefixLength + LogStartTextSize + 2];   // and the file's CRLF
    PrefixForm form = CurrentPrefixForm();
    size_t room = PrefixRoom(form);
    row[room] = '\0';
    LineStamp stamp;
    size_t length = StampLine(row, form, room, 0, true, &stamp);
    time_t calendar = (time_t)gPrefixSecond;
    const struct tm *local = localtime(&calendar);
    if (local)
        FormatLogStartText((long long)gPrefixSecond, *local, row + length, LogStartTextSize);
    else
        snprintf(row + length, LogStartTextSize, "Log started");
    length += strlen(row + length);
    return AppendLogFileLine(row, length, message, messageSize);
}

bool OpenLineSinkFile(const wchar_t *path, char *message, size_t messageSize)
{
    Lock();
    CloseFileOfSink();
    bool opened = OpenLogFile(path, message, messageSize) && AppendLogStartRow(message, messageSize);
    Unlock();
    return opened;
}

void CloseLineSinkFile()
{
    Lock();
    CloseFileOfSink();
    Unlock();
}

void CloseLineSink()
{
    gTakingLines.store(false, std::memory_order_relaxed);
    gOwnerThread.store(0, std::memory_order_relaxed);
    Lock();
    CloseFileOfSink();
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
    DWORD self = GetCurrentThreadId();
    return gLockHolder.load(std::memory_order_relaxed) == self ||
           gFileWriter.load(std::memory_order_relaxed) == self;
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
