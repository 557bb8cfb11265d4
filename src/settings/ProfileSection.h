// Typed access to one section of one profile (initialization) file, over
// the platform's private-profile functions.  Every accessor goes to the
// file, so a change made to it between two calls is seen by the next read.
// The file and the section are named with the wide functions, so that a
// file in a folder of any script is found; narrow texts (keys, values,
// the narrow constructor's names) are ANSI.  The file's text stays what
// the platform makes of it, as with the narrow functions.
#pragma once

#include <windows.h>

#include <cstddef>

class ProfileSection {
public:
    ProfileSection(const char *section, const char *fileName);
    ProfileSection(const wchar_t *section, const wchar_t *fileName);
    // The file is the module's own, with the extension .ini.
    ProfileSection(const char *section, HMODULE module);
    // As above, with the section "Config".
    explicit ProfileSection(HMODULE module);
    ~ProfileSection();

    // Taken from malloc: an allocation that cannot throw, so that nothing
    // of the runtime's exception support is linked into the plug-in.  A
    // new-expression gives null when there is no memory.
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *profile) noexcept;

    // False when a copy of the section name or the file name could not be
    // made for want of memory; such a section must not be used.
    bool HasTexts() const;

    ProfileSection(const ProfileSection &) = delete;
    ProfileSection &operator=(const ProfileSection &) = delete;

    bool WriteInt(const char *key, int value);
    bool ReadInt(const char *key, int *value, int defaultValue);
    bool WriteDouble(const char *key, double value);
    bool ReadDouble(const char *key, double *value, double defaultValue);
    bool WriteString(const char *key, const char *value);
    bool ReadString(const char *key, char *buffer, const char *defaultValue, int bufferSize);
    bool ReadString(const char *key, wchar_t *buffer, const wchar_t *defaultValue, int bufferSize);
    void GetFileName(char *buffer, int bufferSize);
    // The file's full path as the profile functions are given it.
    const wchar_t *WideFileName() const { return fileName; }

private:
    bool WriteText(const char *key, const char *value);

    wchar_t *fileName;
    wchar_t *section;
};
