// The log file's names: which files the log must not go into, the name of
// the record its writers share, the full path of a file named in the
// settings, and the words that tell the user what went wrong with it.
#include "LogFilePaths.h"

#include "LogFile.h"
#include "TextEncoding.h"

#include <cstdio>
#include <cstring>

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

void DescribeLogFileFailure(const char *what, const wchar_t *path, DWORD error, char *message,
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
const char *LogFileRefusalOf(const wchar_t *path)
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

void SharedStateNameOf(HANDLE file, const wchar_t *path, wchar_t *name, size_t nameSize)
{
    wchar_t normalised[2 * MAX_PATH];
    NormalisedPathOf(file, path, normalised, 2 * MAX_PATH);
    unsigned long long hash = 14695981039346656037ull;   // 64-bit FNV-1a, over the UTF-16 units
    for (const wchar_t *at = normalised; *at; at++) {
        hash ^= (unsigned short)*at;
        hash *= 1099511628211ull;
    }
    char narrow[64];
    snprintf(narrow, sizeof narrow, "Local\\Morvix relay log view %08lx%08lx", (unsigned long)(hash >> 32),
             (unsigned long)hash);
    size_t i = 0;
    for (; narrow[i] && i + 1 < nameSize; i++)
        name[i] = (wchar_t)narrow[i];
    name[i] = L'\0';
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
