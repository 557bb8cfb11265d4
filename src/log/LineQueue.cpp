// The line sink's queue and its lock.
//
// Invariants of the queue (all under gLock):
//   - gWaiting holds the lines not yet shown, oldest first, in the order in
//     which they took the lock; never more than MaxWaitingLines lines nor
//     MaxWaitingBytes bytes.  When it is full the oldest line goes: the list
//     shows only the newest lines, so a line that so many newer ones follow
//     could never be seen anyway.
//   - gFrontSequence is the number of the oldest waiting line; every line
//     queued gets the next number.  Lines leave at the front only, shown or
//     let go, each advancing gFrontSequence by one.
//   - gLinesWaiting, read without the lock, is set at every release of it.
//   - gLockHolder is the thread that holds gLock, or 0: a fault handler
//     must not write a line on the thread that holds it.
//   - The lock is not fair by itself: a writer flat out that lets it go
//     and takes it again at once kept another waiting for up to 10 ms
//     under Wine.  So a thread that finds it got the lock straight back
//     (gLastHolder is itself) while others wait for it (gLockWaiters)
//     lets it go again and yields, for a few turns of the scheduler at
//     most, until one of them has had it.
#include "LineQueue.h"

#include "LineSink.h"
#include "LinePrefix.h"

#include <atomic>
#include <cstring>

static SRWLOCK gLock = SRWLOCK_INIT;
static std::atomic<DWORD> gLockHolder { 0 };
static std::atomic<DWORD> gLastHolder { 0 };
static std::atomic<long> gLockWaiters { 0 };
// How often a thread that got the lock straight back yields it at most.
const int LockYields = 8;
static std::atomic<bool> gLinesWaiting { false };

static char *gWaiting[MaxWaitingLines];  // a ring: gFirst is the oldest
static unsigned int gFirst = 0;
static unsigned int gCount = 0;
static size_t gBytes = 0;
static uint32_t gFrontSequence = 0;

// The lines live in a heap of their own: the window's thread frees each
// chunk it has shown under one holding of this heap's lock, instead of
// meeting the writers at the C runtime's heap for every line (with a
// writer flat out, that took the window's thread a tenth of its time).
static HANDLE gLineHeap = nullptr;

static void WaitForLock()
{
    gLockWaiters.fetch_add(1, std::memory_order_relaxed);
    AcquireSRWLockExclusive(&gLock);
    gLockWaiters.fetch_sub(1, std::memory_order_relaxed);
}

void LockSink()
{
    DWORD self = GetCurrentThreadId();
    if (!TryAcquireSRWLockExclusive(&gLock))
        WaitForLock();
    for (int yields = 0; yields < LockYields && gLockWaiters.load(std::memory_order_relaxed) > 0 &&
                         gLastHolder.load(std::memory_order_relaxed) == self;
         yields++) {
        ReleaseSRWLockExclusive(&gLock);
        SwitchToThread();
        WaitForLock();
    }
    gLastHolder.store(self, std::memory_order_relaxed);
    gLockHolder.store(self, std::memory_order_relaxed);
}

void UnlockSink()
{
    gLinesWaiting.store(gCount != 0, std::memory_order_relaxed);
    gLockHolder.store(0, std::memory_order_relaxed);
    ReleaseSRWLockExclusive(&gLock);
}

bool SinkLockedByThisThread()
{
    return gLockHolder.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

void SleepUnderSinkLock(CONDITION_VARIABLE *condition)
{
    DWORD self = GetCurrentThreadId();
    gLockHolder.store(0, std::memory_order_relaxed);
    SleepConditionVariableSRW(condition, &gLock, INFINITE, 0);
    gLockHolder.store(self, std::memory_order_relaxed);
}

bool LinesAreWaiting()
{
    return gLinesWaiting.load(std::memory_order_relaxed);
}

void MakeLineHeap()
{
    if (!gLineHeap)
        gLineHeap = HeapCreate(0, 0, 0);
}

void DestroyLineHeap()
{
    if (gLineHeap)
        HeapDestroy(gLineHeap);
    gLineHeap = nullptr;
}

HANDLE LineHeap()
{
    return gLineHeap;
}

char *NewLine(const char *text, size_t room, size_t *size)
{
    size_t length = strlen(text);
    char *line = gLineHeap ? (char *)HeapAlloc(gLineHeap, 0, length + room + 3 + sizeof(LineStamp)) : nullptr;
    if (!line)
        return nullptr;
    memcpy(line + room, text, length + 1);
    *size = length + room + 1;
    return line;
}

void FreeLine(char *line)
{
    if (line)
        HeapFree(gLineHeap, 0, line);
}

void FreeLines(char *const *lines, unsigned int count)
{
    HeapLock(gLineHeap);
    for (unsigned int i = 0; i < count; i++)
        HeapFree(gLineHeap, HEAP_NO_SERIALIZE, lines[i]);
    HeapUnlock(gLineHeap);
}

void FreeDroppedLines(DroppedLines *dropped)
{
    for (unsigned int i = 0; i < dropped->count; i++)
        FreeLine(dropped->lines[i]);
    dropped->count = 0;
}

char *PopFrontLine()
{
    char *line = gWaiting[gFirst];
    gWaiting[gFirst] = nullptr;
    gFirst = (gFirst + 1) % MaxWaitingLines;
    gCount--;
    gBytes -= strlen(line) + 1;
    gFrontSequence++;
    return line;
}

uint32_t QueueLine(char *line, size_t size, DroppedLines *dropped)
{
    while (gCount == MaxWaitingLines || (gCount && gBytes + size > MaxWaitingBytes)) {
        if (dropped->count == MaxDroppedLines)
            FreeDroppedLines(dropped);
        dropped->lines[dropped->count++] = PopFrontLine();
    }
    gWaiting[(gFirst + gCount) % MaxWaitingLines] = line;
    gCount++;
    gBytes += size;
    return gFrontSequence + gCount - 1;
}

void DropWaitingLines()
{
    while (gCount)
        FreeLine(PopFrontLine());
}

unsigned int WaitingLineCount()
{
    return gCount;
}

uint32_t FrontLineNumber()
{
    return gFrontSequence;
}
