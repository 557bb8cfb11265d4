#include "ProfileSection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Room for a module-derived path, terminator included.
const int ModulePathSize = 260;
// Room for the "%i" text of any 32-bit value: "-2147483648" is eleven
// characters.
const int IntTextSize = 12;
// Room for the "%.16f" text of any double: the largest has 309 digits
// before the point, then the point, sixteen digits and a sign.  A smaller
// buffer would cut big values, or make a stored number read back as a
// different one.
const int DoubleTextSize = 330;

// A private copy of a text, exactly its length plus the terminator; null
// when there is no memory for it.
static wchar_t *CopyText(const wchar_t *text)
{
    size_t size = (wcslen(text) + 1) * sizeof(wchar_t);
    wchar_t *copy = (wchar_t *)malloc(size);
    if (copy)
        memcpy(copy, text, size);
    return copy;
}

// The wide copy of an ANSI text, or null for a null text or no memory.
// Freed with free.
static wchar_t *WideCopy(const char *text)
{
    if (!text)
        return nullptr;
    int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    wchar_t *copy = units > 0 ? (wchar_t *)malloc((size_t)units * sizeof(wchar_t)) : nullptr;
    if (copy && !MultiByteToWideChar(CP_ACP, 0, text, -1, copy, units)) {
        free(copy);
        copy = nullptr;
    }
    return copy;
}

// A wide text as ANSI, cut to size - 1 bytes.
static void NarrowCopy(const wchar_t *text, char *buffer, size_t size)
{
    if (size == 0)
        return;
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    char *whole = bytes > 0 ? (char *)malloc((size_t)bytes) : nullptr;
    if (!whole || !WideCharToMultiByte(CP_ACP, 0, text, -1, whole, bytes, nullptr, nullptr)) {
        buffer[0] = '\0';
        free(whole);
        return;
    }
    strncpy(buffer, whole, size - 1);
    buffer[size - 1] = '\0';
    free(whole);
}

// The module's own file with the extension .ini, in long form: the
// directory and the name as the file system spells them, even when the
// module was loaded by an 8.3 path.
static wchar_t *ProfilePathOfModule(HMODULE module)
{
    wchar_t modulePath[MAX_PATH] = {};
    GetModuleFileNameW(module, modulePath, MAX_PATH);

    wchar_t drive[_MAX_DRIVE] = {};
    wchar_t directory[_MAX_DIR] = {};
    _wsplitpath(modulePath, drive, directory, nullptr, nullptr);
    // The folder is converted with its drive: a directory without one would
    // be looked up on the current drive, which need not be the module's.
    wchar_t folder[MAX_PATH] = {};
    if (wcslen(drive) + wcslen(directory) < MAX_PATH) {
        wcscpy(folder, drive);
        wcscat(folder, directory);
    }
    GetLongPathNameW(folder, folder, MAX_PATH);

    // The name as the directory entry spells it.  When no entry is found,
    // the name part of the module path stands in for it.
    wchar_t name[MAX_PATH] = {};
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(modulePath, &entry);
    if (search != INVALID_HANDLE_VALUE) {
        wcsncpy(name, entry.cFileName, MAX_PATH - 1);
        FindClose(search);
    } else {
        const wchar_t *slash = wcsrchr(modulePath, L'\\');
        wcsncpy(name, slash ? slash + 1 : modulePath, MAX_PATH - 1);
    }

    // Everything from the last dot on becomes ".ini"; a name without a dot
    // is replaced as a whole.
    wchar_t *dot = wcsrchr(name, L'.');
    wchar_t *extension = dot ? dot : name;
    if (extension + 5 > name + MAX_PATH)
        extension = name + MAX_PATH - 5;
    wcscpy(extension, L".ini");

    wchar_t *path = (wchar_t *)malloc(ModulePathSize * sizeof(wchar_t));
    if (!path)
        return nullptr;
    // Cut to the path's room, terminator included.
    size_t folderLength = wcslen(folder);
    if (folderLength > ModulePathSize - 1)
        folderLength = ModulePathSize - 1;
    memcpy(path, folder, folderLength * sizeof(wchar_t));
    size_t nameLength = wcslen(name);
    if (nameLength > ModulePathSize - 1 - folderLength)
        nameLength = ModulePathSize - 1 - folderLength;
    memcpy(path + folderLength, name, nameLength * sizeof(wchar_t));
    path[folderLength + nameLength] = L'\0';
    return path;
}

ProfileSection::ProfileSection(const char *section, const char *fileName)
    : fileName(WideCopy(fileName)), section(WideCopy(section))
{
}

ProfileSection::ProfileSection(const wchar_t *section, const wchar_t *fileName)
    : fileName(CopyText(fileName)), section(CopyText(section))
{
}

ProfileSection::ProfileSection(const char *section, HMODULE module)
    : fileName(nullptr), section(WideCopy(section))
{
    fileName = ProfilePathOfModule(module);
}

ProfileSection::ProfileSection(HMODULE module) : ProfileSection("Config", module)
{
}

ProfileSection::~ProfileSection()
{
    free(fileName);
    free(section);
}

void *ProfileSection::operator new(size_t size) noexcept
{
    return malloc(size);
}

void ProfileSection::operator delete(void *profile) noexcept
{
    free(profile);
}

bool ProfileSection::HasTexts() const
{
    return fileName && section;
}

// Stores an ANSI value (null: the key is deleted) under an ANSI key.
bool ProfileSection::WriteText(const char *key, const char *value)
{
    wchar_t *wideKey = WideCopy(key);
    wchar_t *wideValue = WideCopy(value);
    bool written = (!key || wideKey) && (!value || wideValue) &&
                   WritePrivateProfileStringW(section, wideKey, wideValue, fileName) != 0;
    free(wideKey);
    free(wideValue);
    return written;
}

bool ProfileSection::WriteInt(const char *key, int value)
{
    char text[IntTextSize];
    snprintf(text, sizeof text, "%i", value);
    return WriteText(key, text);
}

bool ProfileSection::ReadInt(const char *key, int *value, int defaultValue)
{
    wchar_t *wideKey = WideCopy(key);
    *value = wideKey ? (int)GetPrivateProfileIntW(section, wideKey, defaultValue, fileName) : defaultValue;
    free(wideKey);
    return true;
}

bool ProfileSection::WriteDouble(const char *key, double value)
{
    char text[DoubleTextSize];
    snprintf(text, sizeof text, "%.16f", value);
    return WriteText(key, text);
}

bool ProfileSection::ReadDouble(const char *key, double *value, double defaultValue)
{
    char defaultText[DoubleTextSize];
    snprintf(defaultText, sizeof defaultText, "%.16f", defaultValue);
    // The whole stored text is read, so that what WriteDouble stored reads
    // back as the same number.
    char text[DoubleTextSize] = {};
    if (!ReadString(key, text, defaultText, DoubleTextSize))
        return false;
    *value = strtod(text, nullptr);
    return true;
}

bool ProfileSection::WriteString(const char *key, const char *value)
{
    return WriteText(key, value);
}

bool ProfileSection::ReadString(const char *key, char *buffer, const char *defaultValue, int bufferSize)
{
    if (bufferSize <= 0)
        return false;
    wchar_t *wideDefault = WideCopy(defaultValue);
    // Room for as many characters as the buffer has bytes, which is at
    // least as many as fit it.
    wchar_t *wide = (wchar_t *)malloc((size_t)bufferSize * sizeof(wchar_t));
    bool copied = false;
    buffer[0] = '\0';
    if (wide && (!defaultValue || wideDefault)) {
        copied = ReadString(key, wide, wideDefault, bufferSize);
        NarrowCopy(wide, buffer, (size_t)bufferSize);
    }
    free(wide);
    free(wideDefault);
    return copied;
}

bool ProfileSection::ReadString(const char *key, wchar_t *buffer, const wchar_t *defaultValue,
                                int bufferSize)
{
    wchar_t *wideKey = WideCopy(key);
    DWORD copied = 0;
    if (key && !wideKey)
        buffer[0] = L'\0';
    else
        copied = GetPrivateProfileStringW(section, wideKey, defaultValue, buffer, (DWORD)bufferSize,
                                          fileName);
    free(wideKey);
    return copied > 0;
}

void ProfileSection::GetFileName(char *buffer, int bufferSize)
{
    if (bufferSize <= 0)
        return;
    // Zero-filled like strncpy, but always terminated: a path longer than
    // the buffer is cut to bufferSize - 1 characters.
    memset(buffer, 0, (size_t)bufferSize);
    NarrowCopy(fileName ? fileName : L"", buffer, (size_t)bufferSize);
}
