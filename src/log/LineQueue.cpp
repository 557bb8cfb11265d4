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
// The lines of one hand-over share one block of it, freed with its last
// line: a line's own allocation cost a writer as much as its formatting.
static HANDLE gLineHeap = nullptr;
// Blocks of the common sizes go back to lists of spares, one a size, not
// to the heap, for the next hand-over of that size to take: a push and a
// pop of the system's lock-free list cost a writer and the window's
// thread less than the heap's allocation and free, which meet at the
// heap's lock.  The sizes step by SpareStep bytes, so a block is at most
// that much larger than its lines need.
const size_t SpareStep = 32;
const size_t SpareSizes = 16;                // up to 512 bytes
const USHORT MostSparesOfASize = 4;
static SLIST_HEADER gSpareBlocks[SpareSizes];
// A block starts with the count of its lines not yet freed, then its list
// of spares, or -1 (the header keeps the lines' alignment).
struct BlockHeader {
    LONG linesLeft;
    LONG spareList;
};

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
    if (gLineHeap)
        return;
    for (SLIST_HEADER &spares : gSpareBlocks)
        InitializeSListHead(&spares);
    gLineHeap = HeapCreate(0, 0, 0);
}

void DestroyLineHeap()
{
    for (SLIST_HEADER &spares : gSpareBlocks)
        InterlockedFlushSList(&spares);
    if (gLineHeap)
        HeapDestroy(gLineHeap);
    gLineHeap = nullptr;
}

HANDLE LineHeap()
{
    return gLineHeap;
}

// A line's place in its block: the distance back to the block's start,
// then the line itself (room for the prefix, the text and its terminator,
// the line break and the stamp behind them).  The window's thread and a
// writer that let lines go may count a block's lines down at once.
static size_t LinePlace(size_t length, size_t room)
{
    return sizeof(uint32_t) + room + length + 3 + sizeof(LineStamp);
}

char *NewLines(const char *const *texts, const size_t *lengths, unsigned int count, size_t room,
               char **lines, size_t *sizes)
{
    size_t total = sizeof(BlockHeader);
    for (unsigned int i = 0; i < count; i++)
        total += LinePlace(lengths[i], room);
    if (!gLineHeap)
        return nullptr;
    size_t list = (total + SpareStep - 1) / SpareStep - 1;
    bool spareSize = list < SpareSizes;
    char *block = spareSize ? (char *)InterlockedPopEntrySList(&gSpareBlocks[list]) : nullptr;
    if (!block)
        block = (char *)HeapAlloc(gLineHeap, 0, spareSize ? (list + 1) * SpareStep : total);
    if (!block)
        return nullptr;
    BlockHeader header = { (LONG)count, spareSize ? (LONG)list : -1 };
    memcpy(block, &header, sizeof header);
    size_t at = sizeof header;
    // `sizes` may be `lengths` itself.
    for (unsigned int i = 0; i < count; i++) {
        size_t length = lengths[i];
        uint32_t back = (uint32_t)(at + sizeof(uint32_t));
        memcpy(block + at, &back, sizeof back);
        char *line = block + back;
        memcpy(line + room, texts[i], length);
        line[room + length] = '\0';
        lines[i] = line;
        sizes[i] = length + room + 1;
        at += LinePlace(length, room);
    }
    return block;
}

char *NewLine(const char *text, size_t room, size_t *size)
{
    size_t length = strlen(text);
    char *line = nullptr;
    if (!NewLines(&text, &length, 1, room, &line, size))
        return nullptr;
    return line;
}

// The line's block, when this was its last line not yet freed.
static char *BlockLeftBy(char *line)
{
    uint32_t back;
    memcpy(&back, line - sizeof back, sizeof back);
    char *block = line - back;
    return InterlockedDecrement(&((BlockHeader *)block)->linesLeft) == 0 ? block : nullptr;
}

// A block of a spares' size goes to its spares while they are few.
static bool KeptAsSpare(char *block)
{
    LONG list = ((BlockHeader *)block)->spareList;
    if (list < 0 || QueryDepthSList(&gSpareBlocks[list]) >= MostSparesOfASize)
        return false;
    InterlockedPushEntrySList(&gSpareBlocks[list], (PSLIST_ENTRY)block);
    return true;
}

void FreeLine(char *line)
{
    if (!line)
        return;
    char *block = BlockLeftBy(line);
    if (block && !KeptAsSpare(block))
        HeapFree(gLineHeap, 0, block);
}

// Once no line waits, the spares go back to the heap too: kept, a few of
// them would hold on to a region of the heap that it could give back
// after a flood of lines (about a megabyte under Wine).
static void FreeSpares()
{
    for (SLIST_HEADER &spares : gSpareBlocks) {
        PSLIST_ENTRY entry = InterlockedFlushSList(&spares);
        while (entry) {
            PSLIST_ENTRY next = entry->Next;
            HeapFree(gLineHeap, HEAP_NO_SERIALIZE, entry);
            entry = next;
        }
    }
}

void FreeLines(char *const *lines, unsigned int count)
{
    HeapLock(gLineHeap);
    for (unsigned int i = 0; i < count; i++) {
        char *block = BlockLeftBy(lines[i]);
        if (block && !KeptAsSpare(block))
            HeapFree(gLineHeap, HEAP_NO_SERIALIZE, block);
    }
    if (!gLinesWaiting.load(std::memory_order_relaxed))
        FreeSpares();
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
