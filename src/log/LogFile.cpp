// The optional log file.  Rows are written with WriteFile straight into
// the system's file cache, so that a line is in the file the moment
// AddLogLine returns, whatever happens to the process next.
// The file is opened for appending only: each run adds to what earlier
// runs wrote, and other programs may read it (or a log viewer follow it)
// while it is being written.
//
// Several writers may name one file: copies of the relay in one player,
// players in several processes.  Each copy's lines are in order under its
// sink's lock, but two handles that append each at the end of the file
// they last saw overwrite each other's rows (Wine does so even for a
// handle opened for appending only, which Windows makes atomic).  So the
// writers of one file take turns through a lock word in memory that they
// all map, named after the file's normalised path: an interlocked
// exchange each way when nobody else writes, where a kernel mutex costs a
// writer a trip to the Wine server (about 170 microseconds a write).  A
// writer that died holding the word (its process ended mid-write) holds
// it no longer than StaleLockMs: the same holder, in the same turn, for
// that long.
#include "LogFile.h"

#include "TextEncoding.h"

#include <cstdio>
#include <cstring>

static HANDLE gFile = INVALID_HANDLE_VALUE;
static wchar_t gFilePath[MAX_PATH];

// The lock words shared by the file's writers: the thread id of the one
// writing, or 0, and a count of the turns taken, so that a writer that
// takes turn after turn is not taken for one that died holding it.
static HANDLE gLockMapping = nullptr;
static volatile LONG *gLockWord = nullptr;
static volatile LONG *gTurnsTaken = nullptr;
const DWORD StaleLockMs = 500;

// The system's words for an error, in UTF-8, without the line break it
// ends with (any within them escaped).
static void SystemReason(DWORD error, char *reason, size_t size)
{
    wchar_t words[256];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, words, 256, nullptr);
    while (length && (words[length - 1] == L'\n' || words[length - 1] == L'\r' ||
                      words[length - 1] == L' ' || words[length - 1] == L'.'))
        length--;
    words[length] = L'\0';
    if (length == 0)
        snprintf(reason, size, "error %lu", (unsigned long)error);
    else
        WideToShownUtf8(words, 255, reason, size);
}

static void DescribeFailure(const char *what, const wchar_t *path, DWORD error, char *message,
                            size_t size)
{
    char reason[Utf8Room(100)];
    SystemReason(error, reason, sizeof reason);
    char shownPath[Utf8Room(MAX_PATH)];
    WideToShownUtf8(path, MAX_PATH, shownPath, sizeof shownPath);
    snprintf(message, size, "Log file \"%s\" %s: %s (error %lu); the log goes on in this window only",
             shownPath, what, reason, (unsigned long)error);
    CutUtf8(message, MaxLineCharacters);
}

// The file's path as the system resolves it, upper-cased: links, short
// names and case made one.  `path` itself, upper-cased, when the system
// cannot tell.
static void NormalisedPathOf(HANDLE file, const wchar_t *path, wchar_t *normalised, size_t size)
{
    DWORD length = file != INVALID_HANDLE_VALUE
                       ? GetFinalPathNameByHandleW(file, normalised, (DWORD)size, FILE_NAME_NORMALIZED)
                       : 0;
    if (length == 0 || length >= size) {
        wcsncpy(normalised, path, size - 1);
        normalised[size - 1] = L'\0';
    }
    CharUpperBuffW(normalised, (DWORD)wcslen(normalised));
}

// The normalised path of the file at the full path `path`, which need not
// exist.
static void NormalisedPathAt(const wchar_t *path, wchar_t *normalised, size_t size)
{
    HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    NormalisedPathOf(file, path, normalised, size);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

// The settings' profile file, full path; empty for none.
static wchar_t gSettingsFilePath[MAX_PATH];

void SetSettingsFilePath(const wchar_t *path)
{
    gSettingsFilePath[0] = L'\0';
    if (path && wcslen(path) < MAX_PATH)
        wcscpy(gSettingsFilePath, path);
}

// True when `path` names the settings' profile file, however it spells
// it (the log's path is full already, its slashes made backslashes).
static bool IsSettingsFile(const wchar_t *path)
{
    if (!gSettingsFilePath[0])
        return false;
    wchar_t log[2 * MAX_PATH];
    wchar_t settings[2 * MAX_PATH];
    NormalisedPathAt(path, log, 2 * MAX_PATH);
    NormalisedPathAt(gSettingsFilePath, settings, 2 * MAX_PATH);
    return wcscmp(log, settings) == 0;
}

// Why the log must not go into the file at `path`, or null when it may:
// a module loaded in this process, or any executable image (a file that
// begins with "MZ"), would be damaged by what is appended to it, and the
// settings' profile file would gather the log's rows among its keys.
static const char *RefusalOf(const wchar_t *path)
{
    HMODULE loaded = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path, &loaded) && loaded)
        return "it is a module loaded in this process";
    if (IsSettingsFile(path))
        return "it is the relay's settings file (plugin.ini)";
    HANDLE file = CreateFileW(path, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    // Only a file on disk is read: a read from a pipe or a serial port
    // named by mistake could wait for ever.
    char start[2] = { 0, 0 };
    DWORD read = 0;
    bool image = GetFileType(file) == FILE_TYPE_DISK &&
                 ReadFile(file, start, sizeof start, &read, nullptr) && read == sizeof start &&
                 start[0] == 'M' && start[1] == 'Z';
    CloseHandle(file);
    return image ? "it is an executable image (it begins with \"MZ\")" : nullptr;
}

// The name of the file's lock word: a hash of its path as the system
// resolves it (links, short names and case made one), so that every
// writer of the file finds the same one.
static void LockNameOf(HANDLE file, const wchar_t *path, wchar_t *name, size_t nameSize)
{
    wchar_t normalised[2 * MAX_PATH];
    NormalisedPathOf(file, path, normalised, 2 * MAX_PATH);
    unsigned long long hash = 14695981039346656037ull;   // 64-bit FNV-1a, over the UTF-16 units
    for (const wchar_t *at = normalised; *at; at++) {
        hash ^= (unsigned short)*at;
        hash *= 1099511628211ull;
    }
    char narrow[64];
    snprintf(narrow, sizeof narrow, "Local\\Morvix relay log file %08lx%08lx", (unsigned long)(hash >> 32),
             (unsigned long)hash);
    size_t i = 0;
    for (; narrow[i] && i + 1 < nameSize; i++)
        name[i] = (wchar_t)narrow[i];
    name[i] = L'\0';
}

static void MapLockWord(HANDLE file, const wchar_t *path)
{
    wchar_t name[96];
    LockNameOf(file, path, name, 96);
    gLockMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2 * sizeof(LONG), name);
    if (gLockMapping)
        gLockWord = (volatile LONG *)MapViewOfFile(gLockMapping, FILE_MAP_WRITE, 0, 0, 2 * sizeof(LONG));
    gTurnsTaken = gLockWord ? gLockWord + 1 : nullptr;
}
static void UnmapLockWord()
{
    if (gLockWord)
        UnmapViewOfFile((const void *)gLockWord);
    gLockWord = nullptr;
    gTurnsTaken = nullptr;
    if (gLockMapping)
        CloseHandle(gLockMapping);
    gLockMapping = nullptr;
}

// Waits for the file's turn; true when this call took it (false: no lock
// word, or this thread holds it already).  Small, for it also runs on
// what is left of an overflowed stack.
static bool TakeFileTurn()
{
    if (!gLockWord)
        return false;
    LONG self = (LONG)GetCurrentThreadId();
    LONG seen = 0;
    LONG seenTurns = 0;
    DWORD seenSince = 0;
    for (unsigned int tries = 0;; tries++) {
        LONG owner = InterlockedCompareExchange(gLockWord, self, 0);
        if (owner == 0) {
            InterlockedIncrement(gTurnsTaken);
            return true;
        }
        if (owner == self)
            return false;
        // Stale only when the same holder has held the same turn all along.
        LONG turns = *gTurnsTaken;
        if (owner != seen || turns != seenTurns) {
            seen = owner;
            seenTurns = turns;
            seenSince = GetTickCount();
        } else if (GetTickCount() - seenSince > StaleLockMs &&
                   InterlockedCompareExchange(gLockWord, self, owner) == owner) {
            InterlockedIncrement(gTurnsTaken);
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
    InterlockedCompareExchange(gLockWord, 0, (LONG)GetCurrentThreadId());
}

bool OpenLogFile(const wchar_t *path, char *message, size_t messageSize)
{
    CloseLogFile();
    message[0] = '\0';
    const char *refusal = RefusalOf(path);
    if (refusal) {
        char shownPath[Utf8Room(MAX_PATH)];
        WideToShownUtf8(path, MAX_PATH, shownPath, sizeof shownPath);
        snprintf(message, messageSize, "Log file \"%s\" was refused: %s; the log goes on in this window only",
                 shownPath, refusal);
        CutUtf8(message, MaxLineCharacters);
        return false;
    }
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DescribeFailure("could not be opened", path, GetLastError(), message, messageSize);
        return false;
    }
    gFile = file;
    wcsncpy(gFilePath, path, MAX_PATH - 1);
    gFilePath[MAX_PATH - 1] = L'\0';
    MapLockWord(file, path);
    return true;
}

void CloseLogFile()
{
    if (gFile != INVALID_HANDLE_VALUE)
        CloseHandle(gFile);
    gFile = INVALID_HANDLE_VALUE;
    UnmapLockWord();
}

bool LogFileIsOpen()
{
    return gFile != INVALID_HANDLE_VALUE;
}

bool WriteLogFileRows(const char *rows, size_t length, char *message, size_t messageSize)
{
    DWORD written = 0;
    bool turnTaken = TakeFileTurn();
    BOOL ok = WriteFile(gFile, rows, (DWORD)length, &written, nullptr);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (turnTaken)
        GiveFileTurn();
    if (ok && written == length)
        return true;
    if (message)
        DescribeLogFileWriteFailure(ok ? ERROR_DISK_FULL : error, message, messageSize);
    return false;
}

bool AppendLogFileLine(char *line, size_t length, char *message, size_t messageSize)
{
    char kept[2] = { line[length], line[length + 1] };
    line[length] = '\r';
    line[length + 1] = '\n';
    bool ok = WriteLogFileRows(line, length + 2, message, messageSize);
    line[length] = kept[0];
    line[length + 1] = kept[1];
    return ok;
}

void DescribeLogFileWriteFailure(DWORD error, char *message, size_t messageSize)
{
    DescribeFailure("could not be written", gFilePath, error, message, messageSize);
}

static bool IsAbsolutePath(const wchar_t *path)
{
    bool drive = ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                 path[1] == L':';
    return drive || path[0] == L'\\' || path[0] == L'/';
}

bool ResolveLogFilePath(const wchar_t *setting, const wchar_t *folder, wchar_t *path, size_t pathSize)
{
    const size_t JoinedSize = 2 * MAX_PATH;
    wchar_t joined[JoinedSize];
    const wchar_t *base = IsAbsolutePath(setting) ? L"" : folder;
    if (wcslen(base) + wcslen(setting) >= JoinedSize)
        return false;
    wcscpy(joined, base);
    wcscat(joined, setting);
    DWORD full = GetFullPathNameW(joined, (DWORD)pathSize, path, nullptr);
    return full != 0 && full < pathSize;
}
