// The log file's rows.
//
// The rows are written outside the lock, the waiting threads' all at once,
// by one of them: a write costs a writer some microseconds under Wine, and
// writing each line's row under the lock made every other writer wait for
// it, and the lock, which is not fair, let one writer take it turn after
// turn while another waited for milliseconds, once for seconds.
//
// Invariants (under the sink's lock):
//   - gFileFill holds the rows of the lines queued since the last write
//     began, in the queue's order: generation gFillGeneration.  A writer
//     does not return before gWrittenGeneration has reached the generation
//     its rows went into: each row is in the file before its AddLogLine
//     returns.
//   - At most one thread writes at a time (gFileWriting, gFileWriter).  It
//     takes all of gFileFill as one generation, leaves gFileFill the spare
//     buffer, lets the lock go for the one write of those rows, and, back
//     under the lock, sets gWrittenGeneration to that generation and wakes
//     the threads that wait.  Generations are written whole and in order,
//     so the file holds the rows in the queue's order.
//   - A writer whose rows wait writes them itself when no one writes, and
//     otherwise sleeps until the write in progress ends.  So no writer
//     waits for more than the write in progress and the one that takes its
//     own rows, however many threads write.
//   - The file is closed or opened anew only when no one writes and
//     gFileFill is empty.
//   - A line of a handler with little stack waits until no one writes,
//     then writes the rows queued before it and its own row itself, under
//     the lock.
#include "FileRows.h"

#include "LineQueue.h"
#include "LineSink.h"
#include "LineStamps.h"
#include "LinePrefix.h"
#include "LogFile.h"
#include "LogStartRow.h"

#include <atomic>
#include <cstdint>
#include <cstring>

// The rows that wait to be written.  Their buffers come from the line
// heap: made as rows come, grown for a long line, and given back when the
// file closes (a buffer grown far beyond the usual is given back after its
// write).
struct RowBuffer {
    char *data;
    size_t used;
    size_t capacity;
};
const size_t RowsFirstSize = 64 * 1024;
const size_t RowsKeptSize = 1024 * 1024;
static RowBuffer gFileFill = {};
static RowBuffer gFileSpare = {};
static uint32_t gFillGeneration = 1;
static uint32_t gWrittenGeneration = 0;
static bool gFileWriting = false;
static unsigned int gFileWaiters = 0;
// A row could not be queued (no memory): the file takes no more rows and
// is closed at the next write, which says so.
static bool gFileRowsLost = false;
static CONDITION_VARIABLE gFileWritten = CONDITION_VARIABLE_INIT;
// The thread that writes the rows for the others, or 0; read without the
// lock.
static std::atomic<DWORD> gFileWriter { 0 };

// Room for `more` bytes behind the rows in gFileFill.
static bool MakeFileRoom(size_t more)
{
    RowBuffer &fill = gFileFill;
    if (fill.capacity - fill.used >= more)
        return true;
    size_t capacity = fill.capacity ? fill.capacity : RowsFirstSize;
    while (capacity - fill.used < more) {
        if (capacity > (size_t)-1 / 2)
            return false;
        capacity *= 2;
    }
    void *data = fill.data ? HeapReAlloc(LineHeap(), 0, fill.data, capacity)
                           : HeapAlloc(LineHeap(), 0, capacity);
    if (!data)
        return false;
    fill.data = (char *)data;
    fill.capacity = capacity;
    return true;
}

void QueueFileRow(const char *line, size_t length)
{
    if (!LogFileIsOpen())
        return;
    if (gFileRowsLost || !MakeFileRoom(length + 2)) {
        gFileRowsLost = true;
        return;
    }
    memcpy(gFileFill.data + gFileFill.used, line, length);
    memcpy(gFileFill.data + gFileFill.used + length, "\r\n", 2);
    gFileFill.used += length + 2;
}

static void FreeRows(RowBuffer *rows)
{
    if (rows->data)
        HeapFree(LineHeap(), 0, rows->data);
    *rows = RowBuffer{};
}

// Writes the rows that wait, as the one thread that writes now, and wakes
// the threads that wait for them.  Lets the lock go for the write, so that
// other threads queue their lines meanwhile (their rows go in the next
// write).  A failed write closes the file, and `message` says why.
static void WriteWaitingRows(char *message, size_t messageSize)
{
    gFileWriting = true;
    gFileWriter.store(GetCurrentThreadId(), std::memory_order_relaxed);
    RowBuffer rows = gFileFill;
    gFileFill = gFileSpare;
    gFileSpare = RowBuffer{};
    uint32_t generation = gFillGeneration++;
    bool lost = gFileRowsLost;
    bool open = LogFileIsOpen();
    UnlockSink();
    bool written = !open || rows.used == 0 || WriteLogFileRows(rows.data, rows.used, message, messageSize);
    LockSink();
    rows.used = 0;
    if (rows.capacity > RowsKeptSize)
        FreeRows(&rows);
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

void WaitForQueuedRows(char *message, size_t messageSize)
{
    uint32_t generation = gFillGeneration;
    while ((int32_t)(gWrittenGeneration - generation) < 0) {
        if (!gFileWriting) {
            WriteWaitingRows(message, messageSize);
            continue;
        }
        gFileWaiters++;
        SleepUnderSinkLock(&gFileWritten);
        gFileWaiters--;
    }
}

void CloseFileRows()
{
    char message[FileMessageSize];
    WaitForQueuedRows(message, sizeof message);
    CloseLogFile();
    FreeRows(&gFileFill);
    FreeRows(&gFileSpare);
    gFileRowsLost = false;
}

bool OpenFileRows(const wchar_t *path, DWORD ownerThread, char *message, size_t messageSize)
{
    CloseFileRows();
    if (!OpenLogFile(path, message, messageSize))
        return false;
    char row[MaxPrefixLength + LogStartTextSize + 2];   // and the file's CRLF
    size_t length = StampLogStartRow(row, ownerThread);
    return AppendLogFileLine(row, length, message, messageSize);
}

bool FileRowsOpen()
{
    return LogFileIsOpen();
}

bool AnotherThreadWritesRows()
{
    return gFileWriting && gFileWriter.load(std::memory_order_relaxed) != GetCurrentThreadId();
}

void WriteRowsAndLineAtOnce(char *line, size_t length)
{
    if (!LogFileIsOpen() || gFileWriting)
        return;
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

bool RowsWrittenByThisThread()
{
    return gFileWriter.load(std::memory_order_relaxed) == GetCurrentThreadId();
}
