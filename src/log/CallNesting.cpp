// The levels of calls inside calls, a thread's in an entry of its own.
//
// Invariant: an entry whose thread is not 0 belongs to that thread, which
// alone reads and changes its levels, and whose depth is above 0; the
// thread gives the entry back (thread 0) as it leaves its last level.
// Every level open in the table is counted once in gOpenCallLevels under
// its call.  Entries are taken with a compare-and-swap, so two threads
// never take the same one; a thread that finds none free gets no levels.
#include "CallNesting.h"

#include "LogSwitches.h"
#include "TextEncoding.h"

#include <cstring>

std::atomic<bool> gShowNesting;
std::atomic<int> gOpenCallLevels[CallCount];

namespace {

struct CallLevel {
    CallId call;
    bool returnsNothing;
    bool wroteInside;
};

struct ThreadLevels {
    std::atomic<DWORD> thread;   // 0: free
    int depth;
    CallLevel levels[MaxCallLevels];
};

// More threads than a player has inside relayed calls at once.
const int MaxNestingThreads = 32;
ThreadLevels gThreadLevels[MaxNestingThreads];

ThreadLevels *LevelsOfThisThread()
{
    DWORD thread = GetCurrentThreadId();
    for (ThreadLevels &entry : gThreadLevels) {
        if (entry.thread.load(std::memory_order_relaxed) == thread)
            return &entry;
    }
    return nullptr;
}

ThreadLevels *TakeEntry()
{
    DWORD thread = GetCurrentThreadId();
    for (ThreadLevels &entry : gThreadLevels) {
        DWORD free = 0;
        if (entry.thread.load(std::memory_order_relaxed) == 0 &&
            entry.thread.compare_exchange_strong(free, thread, std::memory_order_acquire)) {
            entry.depth = 0;
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

int RecordIndent()
{
    if (!NestingShown())
        return 0;
    ThreadLevels *entry = LevelsOfThisThread();
    if (!entry || entry->depth == 0)
        return 0;
    entry->levels[entry->depth - 1].wroteInside = true;
    return 2 * entry->depth;
}

bool EnterCallLevel(CallId call, bool returnsNothing)
{
    if (!NestingShown())
        return false;
    ThreadLevels *entry = LevelsOfThisThread();
    if (!entry)
        entry = TakeEntry();
    if (!entry || entry->depth == MaxCallLevels)
        return false;
    entry->levels[entry->depth++] = CallLevel{ call, returnsNothing, false };
    gOpenCallLevels[call].fetch_add(1, std::memory_order_relaxed);
    gCallEndsDue[call].fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool LeaveCallLevel(CallId call)
{
    if (!CallLevelsOpen(call))
        return false;
    ThreadLevels *entry = LevelsOfThisThread();
    if (!entry)
        return false;
    int level = entry->depth - 1;
    while (level >= 0 && entry->levels[level].call != call)
        level--;
    if (level < 0)
        return false;
    CallLevel left = entry->levels[level];
    while (entry->depth > level) {
        entry->depth--;
        CallId inner = entry->levels[entry->depth].call;
        gOpenCallLevels[inner].fetch_sub(1, std::memory_order_relaxed);
        gCallEndsDue[inner].fetch_sub(1, std::memory_order_relaxed);
    }
    if (entry->depth == 0)
        entry->thread.store(0, std::memory_order_release);
    return left.returnsNothing && left.wroteInside && NestingShown();
}

void StartRecordLines(RecordLines *lines)
{
    StartLineBatch(&lines->batch);
    lines->indent = RecordIndent();
}

// A record's line holds at most MaxLineCharacters characters, which fit
// behind the blanks whole; the bound only keeps the copy in its buffer.
void AddRecordLine(RecordLines *lines, const char *text)
{
    if (lines->indent == 0 || !text) {
        AddToLineBatch(&lines->batch, text);
        return;
    }
    char indented[2 * MaxCallLevels + Utf8Room(MaxLineCharacters)];
    size_t blanks = (size_t)lines->indent;
    memset(indented, ' ', blanks);
    size_t length = strlen(text);
    if (length > sizeof indented - blanks - 1)
        length = sizeof indented - blanks - 1;
    memcpy(indented + blanks, text, length);
    indented[blanks + length] = '\0';
    AddToLineBatch(&lines->batch, indented);
}

int HandOverRecordLines(RecordLines *lines)
{
    return AddLogLines(&lines->batch);
}
