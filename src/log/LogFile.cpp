// The optional log file.  Lines are written with WriteFile straight into
// the system's file cache, one call a line, so that a line is in the file
// the moment AddLogLine returns, whatever happens to the process next.
// The file is opened for appending only: each run adds to what earlier
// runs wrote, and other programs may read it (or a log viewer follow it)
// while it is being written.
#include "LogFile.h"

#include <cstdio>
#include <cstring>

static HANDLE gFile = INVALID_HANDLE_VALUE;
static char gFilePath[MAX_PATH];

// The system's words for an error, without the line break it ends with.
static void SystemReason(DWORD error, char *reason, size_t size)
{
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reason, (DWORD)size, nullptr);
    while (length && (reason[length - 1] == '\n' || reason[length - 1] == '\r' ||
                      reason[length - 1] == ' ' || reason[length - 1] == '.'))
        length--;
    if (length == 0)
        snprintf(reason, size, "error %lu", (unsigned long)error);
    else
        reason[length] = '\0';
}

static void DescribeFailure(const char *what, const char *path, DWORD error, char *message,
                            size_t size)
{
    char reason[256];
    SystemReason(error, reason, sizeof reason);
    snprintf(message, size, "Log file \"%s\" %s: %s (error %lu); the log goes on in this window only",
             path, what, reason, (unsigned long)error);
}

bool OpenLogFile(const char *path, char *message, size_t messageSize)
{
    CloseLogFile();
    message[0] = '\0';
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DescribeFailure("could not be opened", path, GetLastError(), message, messageSize);
        return false;
    }
    gFile = file;
    snprintf(gFilePath, sizeof gFilePath, "%s", path);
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
    if (message)
        DescribeFailure("could not be written", gFilePath, ok ? ERROR_DISK_FULL : error, message,
                    messageSize);
    CloseLogFile();
    return false;
}

static bool IsAbsolutePath(const char *path)
{
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                 path[1] == ':';
    return drive || path[0] == '\\' || path[0] == '/';
}

bool ResolveLogFilePath(const char *setting, const char *folder, char *path, size_t pathSize)
{
    char joined[2 * MAX_PATH];
    int length = IsAbsolutePath(setting)
                     ? snprintf(joined, sizeof joined, "%s", setting)
                     : snprintf(joined, sizeof joined, "%s%s", folder, setting);
    if (length < 0 || (size_t)length >= sizeof joined)
        return false;
    DWORD full = GetFullPathNameA(joined, (DWORD)pathSize, path, nullptr);
    return full != 0 && full < pathSize;
}
