// The line sink's queue: the lines that wait for the owner of the list, in
// the one order in which they reached the sink, and the lock that guards
// the queue and everything else of the sink (the stamps, the file's rows,
// the owner's state).  The lines live in a heap of the sink's own.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The sink's lock.  Not fair and held for short stretches only.
void LockSink();
void UnlockSink();
// True while the calling thread holds the lock.  Any thread.
bool SinkLockedByThisThread();
// Sleeps on `condition`, the lock let go meanwhile.  Under the lock.
void SleepUnderSinkLock(CONDITION_VARIABLE *condition);

// The line heap: made when the sink first opens, given back at the
// module's unload.
void MakeLineHeap();
void DestroyLineHeap();
HANDLE LineHeap();

// Room for the prefix, then the text, with room behind it for the line
// break that the log file adds (when a handler's line is written as it
// stands), and behind that the line's stamp (StampOfLine).  *size comes
// back with the prefix's room, the text and its terminator.  Null on no
// memory, or before the heap is made.
char *NewLine(const char *text, size_t room, size_t *size);
// The same for `count` texts of the given lengths at once, in one block
// of the heap that goes back with the last of its lines to be freed: the
// lines come back in `lines`, their sizes in `sizes`.  Null on no memory.
char *NewLines(const char *const *texts, const size_t *lengths, unsigned int count, size_t room,
               char **lines, size_t *sizes);
void FreeLine(char *line);
// Frees lines under one holding of the heap's lock.
void FreeLines(char *const *lines, unsigned int count);

// The lines that had to make room in the queue, to be freed once the lock
// is released: freeing takes the heap's own lock, which other writers
// would otherwise wait for as well.  More than it holds are freed at once.
const unsigned int MaxDroppedLines = 16;
struct DroppedLines {
    unsigned int count;
    char *lines[MaxDroppedLines];
};
void FreeDroppedLines(DroppedLines *dropped);

// Appends a stamped line of `size` bytes (its terminator included), the
// oldest lines going to `dropped` when the queue is full; returns the
// line's number.  Under the lock.
uint32_t QueueLine(char *line, size_t size, DroppedLines *dropped);
// The oldest line, taken out of the queue.  Under the lock, lines waiting.
char *PopFrontLine();
// Frees every waiting line.  Under the lock.
void DropWaitingLines();
// How many lines wait, and the number of the oldest.  Under the lock.
unsigned int WaitingLineCount();
uint32_t FrontLineNumber();
