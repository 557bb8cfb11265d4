// The optional log file.  Rows are copied into a view of the file mapped
// into memory: a page of a file mapping belongs to the system as soon as
// it is written, so a row is in the file the moment it is copied, whatever
// happens to the process next (a fault, a stack overflow, its end by
// TerminateProcess), at the cost of a copy where a write to the file cost
// some microseconds under Wine.  The file is opened for appending only:
// each run adds to what earlier runs wrote, and other programs may read it
// while it is being written.
//
// The file grows in chunks (FileChunk) ahead of its rows: while it is
// written it ends in zeros behind the last row.  At a normal close by its
// last writer it is cut to exactly its rows.  After a crash the zeros
// stay; the next writer to open the file with no other writer at it cuts
// them off (and ends a row cut short by the crash with its CRLF), so that
// the next run's rows follow right behind the last row.
//
// Several writers may name one file: copies of the relay in one player,
// players in several processes.  They share a small record in memory,
// named after the file's normalised path (SharedFileState): a lock word,
// the end of the rows and the file's grown size, and how many writers have
// the file open.  A writer takes the lock word for each row, puts the row
// at the shared end and moves the end on, so rows stay whole and each
// writer's in its order; an interlocked exchange each way, where a kernel
// mutex would cost a trip to the Wine server.  A writer that died holding
// the word (its process ended mid-row) holds it no longer than
// StaleLockMs: the same holder, in the same turn, for that long.  A writer
// that died with the file open is still counted while the record lives,
// so the file keeps its zeros until every writer has gone and the next
// opens it.
//
// Invariants (of this copy, under the line sink's lock; of the shared
// record, under its lock word):
//   - gState->end is where the next row goes; every byte before it is a
//     row's, every byte from it to gState->size is zero.
//   - The view maps [gViewStart, gViewEnd) of the file, gViewEnd at most
//     gState->size; a row is copied only into the view.
#include "LogFile.h"

#include "LogFilePaths.h"
#include "TextEncoding.h"

#include <cstdio>
#include <cstring>

// The record that the file's writers share (see the top of the file).
struct SharedFileState {
    volatile LONG lock;        // the thread id of the one writing, or 0
    volatile LONG turns;       // turns taken, to tell a busy writer from a dead one
    volatile LONG writers;     // copies that have the file open
    volatile LONG reserved;
    volatile LONGLONG end;     // behind the last row
    volatile LONGLONG size;    // the file's size, rows and zeros
};
const DWORD StaleLockMs = 500;
// The file grows by this much at a time.
const LONGLONG FileChunk = 1024 * 1024;

static HANDLE gFile = INVALID_HANDLE_VALUE;
static wchar_t gFilePath[MAX_PATH];
static HANDLE gStateMapping = nullptr;
static SharedFileState *gState = nullptr;
// This copy's view of the file.
static HANDLE gViewMapping = nullptr;
static char *gView = nullptr;
static LONGLONG gViewStart = 0;
static LONGLONG gViewEnd = 0;

static bool MapSharedState(HANDLE file, const wchar_t *path)
{
    wchar_t name[96];
    SharedStateNameOf(file, path, name, 96);
    gStateMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedFileState),
                                       name);
    if (gStateMapping)
        gState = (SharedFileState *)MapViewOfFile(gStateMapping, FILE_MAP_WRITE, 0, 0, sizeof(SharedFileState));
    return gState != nullptr;
}

static void UnmapSharedState()
{
    if (gState)
        UnmapViewOfFile((const void *)gState);
    gState = nullptr;
    if (gStateMapping)
        CloseHandle(gStateMapping);
    gStateMapping = nullptr;
}

// Waits for the file's turn; true when this call took it (false: this
// thread holds it already).  Small, for it also runs on what is left of an
// overflowed stack.
static bool TakeFileTurn()
{
    LONG self = (LONG)GetCurrentThreadId();
    LONG seen = 0;
    LONG seenTurns = 0;
    DWORD seenSince = 0;
    for (unsigned int tries = 0;; tries++) {
        LONG owner = InterlockedCompareExchange(&gState->lock, self, 0);
        if (owner == 0) {
            InterlockedIncrement(&gState->turns);
            return true;
        }
        if (owner == self)
            return false;
        // Stale only when the same holder has held the same turn all along.
        LONG turns = gState->turns;
        if (owner != seen || turns != seenTurns) {
            seen = owner;
            seenTurns = turns;
            seenSince = GetTickCount();
        } else if (GetTickCount() - seenSince > StaleLockMs &&
                   InterlockedCompareExchange(&gState->lock, self, owner) == owner) {
            InterlockedIncrement(&gState->turns);
            return true;
        }
        if (tries < 64)
            YieldProcessor();
        else
            Sleep(tries < 1024 ? 0 : 1);
    }
}

static void GiveFileTurn()
{
    InterlockedCompareExchange(&gState->lock, 0, (LONG)GetCurrentThreadId());
}

static void UnmapView()
{
    if (gView)
        UnmapViewOfFile(gView);
    gView = nullptr;
    if (gViewMapping)
        CloseHandle(gViewMapping);
    gViewMapping = nullptr;
    gViewStart = gViewEnd = 0;
}

static bool SetFileSize(HANDLE file, LONGLONG size)
{
    LARGE_INTEGER at;
    at.QuadPart = size;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// Where the rows of a file that no writer has open end: its size, less the
// zeros that a crashed writer left behind its last row.  Those are cut
// off, and a row the crash cut short gets its CRLF.  False when the file
// cannot be read or cut.
static bool FindEndOfRows(HANDLE file, LONGLONG *end)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return false;
    LONGLONG at = size.QuadPart;
    char block[4096];
    char last = '\n';
    while (at > 0) {
        DWORD want = at < (LONGLONG)sizeof block ? (DWORD)at : (DWORD)sizeof block;
        LARGE_INTEGER from;
        from.QuadPart = at - want;
        DWORD read = 0;
        if (!SetFilePointerEx(file, from, nullptr, FILE_BEGIN) || !ReadFile(file, block, want, &read, nullptr) ||
            read != want)
            return false;
        DWORD zeros = 0;
        while (zeros < want && block[want - 1 - zeros] == '\0')
            zeros++;
        at -= zeros;
        if (zeros < want) {
            last = block[want - 1 - zeros];
            break;
        }
    }
    if (at == size.QuadPart) {
        *end = at;
        return true;
    }
    if (!SetFileSize(file, at))
        return false;
    if (at > 0 && last != '\n') {
        DWORD written = 0;
        if (!WriteFile(file, "\r\n", 2, &written, nullptr) || written != 2)
            return false;
        at += 2;
    }
    *end = at;
    return true;
}

bool OpenLogFile(const wchar_t *path, char *message, size_t messageSize)
{
    CloseLogFile();
    message[0] = '\0';
    const char *refusal = LogFileRefusalOf(path);
    if (refusal) {
        char shownPath[Utf8Room(MAX_PATH)];
        WideToShownUtf8(path, MAX_PATH, shownPath, sizeof shownPath);
        snprintf(message, messageSize, "Log file \"%s\" was refused: %s; the log goes on in this window only",
                 shownPath, refusal);
        CutUtf8(message, MaxLineCharacters);
        return false;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DescribeLogFileFailure("could not be opened", path, GetLastError(), message, messageSize);
        return false;
    }
    if (!MapSharedState(file, path)) {
        DescribeLogFileFailure("could not be opened", path, GetLastError(), message, messageSize);
        UnmapSharedState();
        CloseHandle(file);
        return false;
    }
    bool turnTaken = TakeFileTurn();
    bool ready = true;
    if (gState->writers == 0) {
        LONGLONG end = 0;
        ready = FindEndOfRows(file, &end);
        if (ready)
            gState->end = gState->size = end;
    }
    DWORD error = GetLastError();
    if (ready)
        gState->writers++;
    if (turnTaken)
        GiveFileTurn();
    if (!ready) {
        DescribeLogFileFailure("could not be opened", path, error, message, messageSize);
        UnmapSharedState();
        CloseHandle(file);
        return false;
    }
    gFile = file;
    wcsncpy(gFilePath, path, MAX_PATH - 1);
    gFilePath[MAX_PATH - 1] = L'\0';
    return true;
}

void CloseLogFile()
{
    if (gFile == INVALID_HANDLE_VALUE)
        return;
    UnmapView();
    bool turnTaken = TakeFileTurn();
    // The last writer cuts the zeros off; with another still writing, the
    // file stays as grown, for that writer's view.
    if (--gState->writers <= 0) {
        gState->writers = 0;
        if (SetFileSize(gFile, gState->end))
            gState->size = gState->end;
    }
    if (turnTaken)
        GiveFileTurn();
    CloseHandle(gFile);
    gFile = INVALID_HANDLE_VALUE;
    UnmapSharedState();
}

bool LogFileIsOpen()
{
    return gFile != INVALID_HANDLE_VALUE;
}

// A view that takes `length` bytes at the shared end: the file grown first
// when it ends too soon.  Under the turn.  False (and the system's error
// left for GetLastError) when the file cannot grow or be mapped.
static bool MakeRoom(size_t length)
{
    LONGLONG end = gState->end;
    LONGLONG need = end + (LONGLONG)length;
    if (gView && end >= gViewStart && need <= gViewEnd)
        return true;
    UnmapView();
    LONGLONG size = gState->size;
    if (need > size)
        size = (need + FileChunk - 1) / FileChunk * FileChunk;
    gViewMapping = CreateFileMappingW(gFile, nullptr, PAGE_READWRITE, (DWORD)(size >> 32), (DWORD)size, nullptr);
    if (!gViewMapping)
        return false;
    gState->size = size;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    LONGLONG start = end / system.dwAllocationGranularity * system.dwAllocationGranularity;
    gView = (char *)MapViewOfFile(gViewMapping, FILE_MAP_WRITE, (DWORD)(start >> 32), (DWORD)start,
                                  (SIZE_T)(size - start));
    if (!gView) {
        DWORD error = GetLastError();
        UnmapView();
        SetLastError(error);
        return false;
    }
    gViewStart = start;
    gViewEnd = size;
    return true;
}

bool AppendLogFileRow(const char *line, size_t length, char *message, size_t messageSize)
{
    bool turnTaken = TakeFileTurn();
    bool room = MakeRoom(length + 2);
    DWORD error = room ? ERROR_SUCCESS : GetLastError();
    if (room) {
        char *at = gView + (gState->end - gViewStart);
        memcpy(at, line, length);
        at[length] = '\r';
        at[length + 1] = '\n';
        gState->end += (LONGLONG)length + 2;
    }
    if (turnTaken)
        GiveFileTurn();
    if (!room && message)
        DescribeLogFileWriteFailure(error ? error : ERROR_DISK_FULL, message, messageSize);
    return room;
}

void DescribeLogFileWriteFailure(DWORD error, char *message, size_t messageSize)
{
    DescribeLogFileFailure("could not be written", gFilePath, error, message, messageSize);
}
