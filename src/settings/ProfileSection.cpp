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
static char *CopyText(const char *text)
{
    size_t length = strlen(text);
    char *copy = (char *)malloc(length + 1);
    if (copy)
        memcpy(copy, text, length + 1);
    return copy;
}

// The module's own file with the extension .ini, in long form: the
// directory and the name as the file system spells them, even when the
// module was loaded by an 8.3 path.
static char *ProfilePathOfModule(HMODULE module)
{
    char modulePath[MAX_PATH] = {};
    GetModuleFileNameA(module, modulePath, MAX_PATH);

    char drive[_MAX_DRIVE] = {};
    char directory[_MAX_DIR] = {};
    _splitpath(modulePath, drive, directory, nullptr, nullptr);
    // The folder is converted with its drive: a directory without one would
    // be looked up on the current drive, which need not be the module's.
    char folder[MAX_PATH] = {};
    snprintf(folder, sizeof folder, "%s%s", drive, directory);
    GetLongPathNameA(folder, folder, sizeof folder);

    // The name as the directory entry spells it.  When no entry is found,
    // the name part of the module path stands in for it.
    char name[MAX_PATH] = {};
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(modulePath, &entry);
    if (search != INVALID_HANDLE_VALUE) {
        snprintf(name, sizeof name, "%s", entry.cFileName);
        FindClose(search);
    } else {
        const char *slash = strrchr(modulePath, '\\');
        snprintf(name, sizeof name, "%s", slash ? slash + 1 : modulePath);
    }

    // Everything from the last dot on becomes ".ini"; a name without a dot
    // is replaced as a whole.
    char *dot = strrchr(name, '.');
    char *extension = dot ? dot : name;
    size_t room = sizeof name - (extension - name);
    snprintf(extension, room, ".ini");

    char *path = (char *)malloc(ModulePathSize);
    if (!path)
        return nullptr;
    _snprintf(path, ModulePathSize, "%s%s", folder, name);
    // _snprintf leaves no terminator when the text does not fit.
    path[ModulePathSize - 1] = '\0';
    return path;
}

ProfileSection::ProfileSection(const char *section, const char *fileName)
    : fileName(CopyText(fileName)), section(CopyText(section))
{
}

ProfileSection::ProfileSection(const char *section, HMODULE module)
    : fileName(nullptr), section(CopyText(section))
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

bool ProfileSection::WriteInt(const char *key, int value)
{
    char text[IntTextSize];
    snprintf(text, sizeof text, "%i", value);
    return WritePrivateProfileStringA(section, key, text, fileName) != 0;
}

bool ProfileSection::ReadInt(const char *key, int *value, int defaultValue)
{
    *value = (int)GetPrivateProfileIntA(section, key, defaultValue, fileName);
    return true;
}

bool ProfileSection::WriteDouble(const char *key, double value)
{
    char text[DoubleTextSize];
    snprintf(text, sizeof text, "%.16f", value);
    return WritePrivateProfileStringA(section, key, text, fileName) != 0;
}

bool ProfileSection::ReadDouble(const char *key, double *value, double defaultValue)
{
    char defaultText[DoubleTextSize];
    snprintf(defaultText, sizeof defaultText, "%.16f", defaultValue);
    // The whole stored text is read, so that what WriteDouble stored reads
    // back as the same number.
    char text[DoubleTextSize] = {};
    DWORD copied = GetPrivateProfileStringA(section, key, defaultText, text, sizeof text, fileName);
    if (copied == 0)
        return false;
    *value = strtod(text, nullptr);
    return true;
}

bool ProfileSection::WriteString(const char *key, const char *value)
{
    return WritePrivateProfileStringA(section, key, value, fileName) != 0;
}

bool ProfileSection::ReadString(const char *key, char *buffer, const char *defaultValue, int bufferSize)
{
    DWORD copied = GetPrivateProfileStringA(section, key, defaultValue, buffer, (DWORD)bufferSize, fileName);
    return copied > 0;
}

void ProfileSection::GetFileName(char *buffer, int bufferSize)
{
    if (bufferSize <= 0)
        return;
    // Zero-filled like strncpy, but always terminated: a path longer than
    // the buffer is cut to bufferSize - 1 characters.
    strncpy(buffer, fileName ? fileName : "", (size_t)bufferSize - 1);
    buffer[bufferSize - 1] = '\0';
}
