// The optional log file.  Lines are written with WriteFile straight into
// the system's file cache, one call a line, so that a line is in the file
// the moment AddLogLine returns, whatever happens to the process next.
// The file is opened for appending only: each run adds to what earlier
// runs wrote, and other programs may read it (or a log viewer follow it)
// while it is being written.
#include "LogFile.h"

#include "TextEncoding.h"

#include <cstdio>
#include <cstring>

static HANDLE gFile = INVALID_HANDLE_VALUE;
static wchar_t gFilePath[MAX_PATH];

// The system's words for an error, in UTF-8, without the line break it
// ends with.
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
        WideToUtf8(words, 255, reason, size);
}

static void DescribeFailure(const char *what, const wchar_t *path, DWORD error, char *message,
                            size_t size)
{
    char reason[Utf8Room(100)];
    SystemReason(error, reason, sizeof reason);
    char shownPath[Utf8Room(MAX_PATH)];
    WideToUtf8(path, MAX_PATH, shownPath, sizeof shownPath);
    snprintf(message, size, "Log file \"%s\" %s: %s (error %lu); the log goes on in this window only",
             shownPath, what, reason, (unsigned long)error);
    CutUtf8(message, MaxLineCharacters);
}

bool OpenLogFile(const wchar_t *path, char *message, size_t messageSize)
{
    CloseLogFile();
    message[0] = '\0';
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DescribeFailure("could not be opened", path, GetLastError(), message, messageSize);
        return false;
    }
    gFile = file;
    wcsncpy(gFilePath, path, MAX_PATH - 1);
    gFilePath[MAX_PATH - 1] = L'\0';
    return true;
}

void CloseLogFile()
{
    if (gFile != INVALID_HANDLE_VALUE)
        CloseHandle(gFile);
    gFile = INVALID_HANDLE_VALUE;
}

bool LogFileIsOpen()
{
    return gFile != INVALID_HANDLE_VALUE;
}

bool AppendLogFileLine(char *line, size_t length, char *message, size_t messageSize)
{
    char kept[2] = { line[length], line[length + 1] };
    line[length] = '\r';
    line[length + 1] = '\n';
    DWORD written = 0;
    BOOL ok = WriteFile(gFile, line, (DWORD)(length + 2), &written, nullptr);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    line[length] = kept[0];
    line[length + 1] = kept[1];
    if (ok && written == length + 2)
        return true;
    // A full disk may take part of a line: the rest of the log goes to the
    // window only, and the user is told.
    DescribeFailure("could not be written", gFilePath, ok ? ERROR_DISK_FULL : error, message,
                    messageSize);
    CloseLogFile();
    return false;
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
