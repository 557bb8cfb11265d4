// The line sink: AddLogLine, callable from any thread at any time, and the
// owner's side of it.
//
// Every line goes into one queue (LineQueue.cpp), in the order in which it
// reaches the sink, whichever thread wrote it; the owner of the list (the
// log window) takes the lines out on its own thread, at visits of its own
// pace, so the list shows one order.  No thread waits for the owner: a
// line is queued under a lock held for the append only, and the owner is
// woken by one posted message.  That holds for the owner's own thread
// too, which is the player's: a call's record written there costs the call
// its queueing and, now and then, the posting of a wake-up, never the
// work of the list and its screen, which comes at the owner's next visit
// (the file, not the list, is the record that must be there before the
// call goes on).  And another thread (the slave's decoding thread, say)
// must never wait for the owner's thread, which may itself be waiting for
// this very one, as when the slave's Stop waits for its decoder.
// The lines of one hand-over (AddLogLines: a call's record before its
// forward, or after it) are queued one behind the other, in one holding
// of the lock, all stamped with one read of the clock (LineStamps.cpp),
// each row queued for the log file (FileRows.cpp) in that same holding.
//
// Invariants of the owner's side (all under the sink's lock):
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
//   - gProgressTick, read without the lock, is the tick of the last
//     wake-up sent or delivery made.
#include "LineSink.h"

#include "FileRows.h"
#include "LinePrefix.h"
#include "LineQueue.h"
#include "LineStamps.h"
#include "TextEncoding.h"

#include <atomic>
#include <cstdint>
#include <cstring>

// Lines the owner takes out under one holding of the lock.
const unsigned int DeliveryChunk = 256;
// A wake-up older than this, with no delivery since, is sent again.  Well
// above the longest pause the owner makes between two deliveries while
// lines wait: this is for a wake-up that was lost, not for an owner that
// paces its visits.
const DWORD StaleWakeMs = 250;

static bool gOpen = false;
static bool gWakePending = false;
static LineSinkOwner gOwner = {};
// The owner's thread; 0 while the sink is closed.  Read without the lock:
// its lines are stamped "main", and only it delivers.
static std::atomic<DWORD> gOwnerThread { 0 };
// True while the sink is open: lets writers skip all work without an owner.
static std::atomic<bool> gTakingLines { false };
static DWORD gLastProgressTick = 0;   // last wake-up sent or delivery made
static std::atomic<DWORD> gProgressTick { 0 };
// True while the owner's thread is inside a delivery.
static bool gDelivering = false;
// While the owner holds the delivery (its window is paused), lines only
// queue: none is shown, not even the owner's own, and the owner is not
// woken.  Under the lock.
static bool gDeliveryHeld = false;

static void NoteProgress(DWORD tick)
{
    gLastProgressTick = tick;
    gProgressTick.store(tick, std::memory_order_relaxed);
}

static void Lock()
{
    LockSink();
}

static void Unlock()
{
    UnlockSink();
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

// Stamps and queues a line with the clock read for its holding of the
// lock, and puts its row into the log file; returns its number.  Lines
// that had to make room go to `dropped`.  With `littleStack` (a handler's
// line) no failure of the file is described.  Under the lock.
static uint32_t PushLine(char *line, size_t size, PrefixForm form, size_t room, LineStamp stamp,
                         DroppedLines *dropped, bool littleStack = false)
{
    size = size - room + StampLine(line, form, room, size - room - 1, &stamp);
    memcpy(line + size + 1, &stamp, sizeof stamp);
    QueueFileRow(line, size - 1, !littleStack);
    return QueueLine(line, size, dropped);
}

// The clock for the lines of this holding of the lock.  With `littleStack`
// the time zone is not looked up.
static LineStamp ReadClock(bool littleStack = false)
{
    LineStamp stamp;
    ReadLineClock(!littleStack, gOwnerThread.load(std::memory_order_relaxed), &stamp);
    return stamp;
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
    while (gOpen && taken < most && WaitingLineCount() && (int32_t)(last - FrontLineNumber()) >= 0)
        lines[taken++] = PopFrontLine();
    unsigned int count = WaitingLineCount();
    int32_t upTo = count ? (int32_t)(last - FrontLineNumber()) + 1 : 0;
    *left = upTo > 0 ? ((unsigned int)upTo < count ? (unsigned int)upTo : count) : 0;
    NoteProgress(GetTickCount());
    Unlock();
    return taken;
}

static void ShowAndFree(ShowLinesFunction show, char **lines, unsigned int count,
                        unsigned int coming)
{
    if (show)
        show(lines, count, coming);
    FreeLines(lines, count);
}

// Shows the lines that wait now, for at most `budgetUs` microseconds.
// The owner learns how many lines come, so that lines which push out most
// of its list can start it afresh instead of deleting its lines one by
// one.  On the owner's thread.
static DeliveryResult Deliver(long long budgetUs)
{
    char *lines[DeliveryChunk];
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    long long budget = frequency.QuadPart * budgetUs / 1000000;
    gDelivering = true;
    Lock();
    uint32_t upTo = FrontLineNumber() + WaitingLineCount() - 1;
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
        if (left && now.QuadPart - start.QuadPart >= budget) {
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
// and wakes the owner unless a visit of its is due; the rows are in the
// file when it returns.  The lines belong to the sink from here on.
static int HandOver(char *const *lines, const size_t *sizes, unsigned int count, PrefixForm form,
                    size_t room)
{
    DroppedLines dropped;
    dropped.count = 0;
    bool wake = false;
    LineSinkOwner owner;
    char fileFailure[FileMessageSize];
    fileFailure[0] = '\0';
    Lock();
    bool open = gOpen;
    owner = gOwner;
    if (open) {
        LineStamp stamp = ReadClock();
        for (unsigned int i = 0; i < count; i++)
            PushLine(lines[i], sizes[i], form, room, stamp, &dropped);
        if (!gDeliveryHeld) {
            DWORD now = GetTickCount();
            wake = !gWakePending || now - gLastProgressTick > StaleWakeMs;
            if (wake) {
                gWakePending = true;
                NoteProgress(now);
            }
        }
        TakeFileRowsFailure(fileFailure, sizeof fileFailure);
    }
    Unlock();
    FreeDroppedLines(&dropped);
    if (!open) {
        for (unsigned int i = 0; i < count; i++)
            FreeLine(lines[i]);
        return 0;
    }
    if (wake)
        WakeOwner(owner.window, owner.wakeMessage);
    // The file is closed by now, so this line goes to the window only.
    if (fileFailure[0])
        AddLogLine(fileFailure);
    return 1;
}

void StartLineBatch(LineBatch *batch)
{
    batch->count = 0;
    batch->placed = 0;
    batch->staged = 0;
    batch->taking = gTakingLines.load(std::memory_order_relaxed);
    batch->form = CurrentPrefixForm();
    batch->room = PrefixRoom(batch->form);
}

// Makes the staged lines in one block; on no memory they are let go.
static void PlaceStagedLines(LineBatch *batch)
{
    unsigned int staged = batch->count - batch->placed;
    if (staged == 0)
        return;
    const char *texts[MaxBatchLines];
    for (unsigned int i = 0; i < staged; i++)
        texts[i] = batch->stage + batch->stagedAt[batch->placed + i];
    if (!NewLines(texts, batch->sizes + batch->placed, staged, batch->room, batch->lines + batch->placed,
                  batch->sizes + batch->placed))
        batch->count = batch->placed;
    batch->placed = batch->count;
    batch->staged = 0;
}

void AddToLineBatch(LineBatch *batch, const char *text)
{
    if (!batch->taking)
        return;
    if (batch->count == MaxBatchLines) {
        PlaceStagedLines(batch);
        HandOver(batch->lines, batch->sizes, batch->count, batch->form, batch->room);
        batch->count = batch->placed = 0;
    }
    text = text ? text : "";
    size_t length = strlen(text);
    if (batch->staged + length > BatchStageBytes)
        PlaceStagedLines(batch);
    if (length > BatchStageBytes) {
        char *line = NewLine(text, batch->room, &batch->sizes[batch->count]);
        if (line)
            batch->lines[batch->count++] = line;
        batch->placed = batch->count;
        return;
    }
    memcpy(batch->stage + batch->staged, text, length);
    batch->stagedAt[batch->count] = batch->staged;
    batch->sizes[batch->count] = length;
    batch->staged += length;
    batch->count++;
}

int AddLogLines(LineBatch *batch)
{
    PlaceStagedLines(batch);
    unsigned int count = batch->count;
    batch->count = batch->placed = 0;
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

// A handler with little stack: the line and its row as any other's, but
// the time zone is not looked up, no message is made when the file cannot
// take the row, and the owner is not woken (it fetches the line as one
// that waited too long).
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
    Lock();
    bool open = gOpen;
    if (open)
        PushLine(line, size, form, room, ReadClock(true), &dropped, true);
    Unlock();
    FreeDroppedLines(&dropped);
    if (!open)
        FreeLine(line);
    return open ? 1 : 0;
}

void OpenLineSink(const LineSinkOwner &owner)
{
    MakeLineHeap();
    ChooseLineClock();
    Lock();
    DropWaitingLines();
    ForgetThreadMarks();
    gOwner = owner;
    gOpen = true;
    gWakePending = false;
    gDeliveryHeld = false;
    Unlock();
    gOwnerThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
    gTakingLines.store(true, std::memory_order_relaxed);
}

bool OpenLineSinkFile(const wchar_t *path, char *message, size_t messageSize)
{
    Lock();
    bool opened = OpenFileRows(path, gOwnerThread.load(std::memory_order_relaxed), message, messageSize);
    Unlock();
    return opened;
}

bool OpenLineSinkFile(const char *path, char *message, size_t messageSize)
{
    wchar_t widePath[MAX_PATH];
    Utf8ToWide(path, widePath, MAX_PATH);
    return OpenLineSinkFile(widePath, message, messageSize);
}

void CloseLineSinkFile()
{
    Lock();
    CloseFileRows();
    Unlock();
}

void CloseLineSink()
{
    gTakingLines.store(false, std::memory_order_relaxed);
    gOwnerThread.store(0, std::memory_order_relaxed);
    Lock();
    CloseFileRows();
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
    return Deliver((budgetMs ? budgetMs : 1) * 1000LL);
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
    unsigned long taken = FrontLineNumber() + WaitingLineCount();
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
        NoteProgress(GetTickCount());
    }
    Unlock();
}

bool EndOwnerVisits()
{
    Lock();
    bool idle = WaitingLineCount() == 0;
    if (idle)
        gWakePending = false;
    Unlock();
    return idle;
}

bool LineSinkLockedByThisThread()
{
    return SinkLockedByThisThread();
}

void EndLineSink()
{
    CloseLineSink();
    DestroyLineHeap();
}

DWORD WaitingLinesOverdueMs()
{
    if (!LinesAreWaiting())
        return 0;
    return GetTickCount() - gProgressTick.load(std::memory_order_relaxed);
}
