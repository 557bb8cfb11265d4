// A lookup that names the relay's own file goes on as the same call with
// the slave's full path in the name's place, so that the system answers it
// for the slave exactly as it would without the relay: a load counts as a
// load of the slave (a FreeLibrary balances it), GetModuleHandleEx keeps
// its flags, LoadLibraryEx its own.
#include "OwnNameLookups.h"

#include <cstring>
#include <cwchar>

namespace {

wchar_t gOwnPath[MAX_PATH];
const wchar_t *gOwnName = gOwnPath;
wchar_t gSlavePath[MAX_PATH];
// The relay's file as a resolved path compares: its full path with every
// part in its long form; and the short form of its file name, which a path
// in the 8.3 form ends in.
wchar_t gOwnLongPath[MAX_PATH];
wchar_t gOwnShortName[MAX_PATH];
size_t gOwnNameLength = 0;
size_t gOwnShortNameLength = 0;

void CopyPath(wchar_t *copy, const wchar_t *path)
{
    size_t length = path ? wcslen(path) : 0;
    if (length >= MAX_PATH)
        length = 0;
    wmemcpy(copy, path, length);
    copy[length] = L'\0';
}

bool IsSlash(wchar_t character)
{
    return character == L'\\' || character == L'/';
}

// Whether the name's last part has a dot, as the loader decides whether to
// add ".dll".
bool HasExtension(const wchar_t *name, size_t length)
{
    for (size_t i = length; i > 0 && !IsSlash(name[i - 1]); i--) {
        if (name[i - 1] == L'.')
            return true;
    }
    return false;
}

// An ANSI name as the wide lookups take it, read no further than a path
// can be long; false for a name longer than that, which is not ours.
bool WideName(const char *name, wchar_t *wide)
{
    size_t length = name ? strnlen(name, MAX_PATH) : MAX_PATH;
    if (length == MAX_PATH)
        return false;
    int converted = length ? MultiByteToWideChar(CP_ACP, 0, name, (int)length, wide, MAX_PATH - 1) : 0;
    if (length && converted == 0)
        return false;
    wide[converted] = L'\0';
    return true;
}

bool NamesOwnFileA(const char *name)
{
    wchar_t wide[MAX_PATH];
    return WideName(name, wide) && NamesOwnFile(wide);
}

HMODULE WINAPI RelayGetModuleHandleA(LPCSTR lpModuleName)
{
    return NamesOwnFileA(lpModuleName) ? GetModuleHandleW(gSlavePath) : GetModuleHandleA(lpModuleName);
}

HMODULE WINAPI RelayGetModuleHandleW(LPCWSTR lpModuleName)
{
    return GetModuleHandleW(NamesOwnFile(lpModuleName) ? gSlavePath : lpModuleName);
}

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS the "name" is an address
// inside the module, which goes on as it is.
bool ByName(DWORD dwFlags)
{
    return !(dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS);
}

BOOL WINAPI RelayGetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE *phModule)
{
    if (ByName(dwFlags) && NamesOwnFileA(lpModuleName))
        return GetModuleHandleExW(dwFlags, gSlavePath, phModule);
    return GetModuleHandleExA(dwFlags, lpModuleName, phModule);
}

BOOL WINAPI RelayGetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE *phModule)
{
    if (ByName(dwFlags) && NamesOwnFile(lpModuleName))
        lpModuleName = gSlavePath;
    return GetModuleHandleExW(dwFlags, lpModuleName, phModule);
}

HMODULE WINAPI RelayLoadLibraryA(LPCSTR lpLibFileName)
{
    return NamesOwnFileA(lpLibFileName) ? LoadLibraryW(gSlavePath) : LoadLibraryA(lpLibFileName);
}

HMODULE WINAPI RelayLoadLibraryW(LPCWSTR lpLibFileName)
{
    return LoadLibraryW(NamesOwnFile(lpLibFileName) ? gSlavePath : lpLibFileName);
}

HMODULE WINAPI RelayLoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags)
{
    if (NamesOwnFileA(lpLibFileName))
        return LoadLibraryExW(gSlavePath, hFile, dwFlags);
    return LoadLibraryExA(lpLibFileName, hFile, dwFlags);
}

HMODULE WINAPI RelayLoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags)
{
    return LoadLibraryExW(NamesOwnFile(lpLibFileName) ? gSlavePath : lpLibFileName, hFile, dwFlags);
}

} // namespace

const ImportRedirect OwnNameRedirects[OwnNameRedirectCount] = {
    { "GetModuleHandleA", (void *)RelayGetModuleHandleA },
    { "GetModuleHandleW", (void *)RelayGetModuleHandleW },
    { "GetModuleHandleExA", (void *)RelayGetModuleHandleExA },
    { "GetModuleHandleExW", (void *)RelayGetModuleHandleExW },
    { "LoadLibraryA", (void *)RelayLoadLibraryA },
    { "LoadLibraryW", (void *)RelayLoadLibraryW },
    { "LoadLibraryExA", (void *)RelayLoadLibraryExA },
    { "LoadLibraryExW", (void *)RelayLoadLibraryExW },
};


namespace {

bool SameName(const wchar_t *name, size_t length, const wchar_t *other)
{
    return other[0] && wcslen(other) == length &&
           CompareStringOrdinal(name, (int)length, other, (int)length, TRUE) == CSTR_EQUAL;
}

// Whether the path names the relay's file as the loader goes on with it:
// without the "\\?\" that asks for no changes (what follows is a full
// path already), with its extension, made full (slashes, doubled ones,
// "." and ".." as the system reads them); and only when that differs from
// the relay's path and could hold a short part ("~"), each part in its
// long form, which asks the file system (a few hundred microseconds under
// Wine).
bool ResolvesToOwnFile(const wchar_t *name, size_t length, const wchar_t *extension)
{
    wchar_t path[MAX_PATH];
    size_t skip = 0;
    if (length > 4 && name[0] == L'\\' && name[1] == L'\\' && name[2] == L'?' && name[3] == L'\\')
        skip = 4;
    size_t extensionLength = wcslen(extension);
    if (length - skip + extensionLength >= MAX_PATH)
        return false;
    wmemcpy(path, name + skip, length - skip);
    wmemcpy(path + length - skip, extension, extensionLength + 1);
    wchar_t full[MAX_PATH];
    DWORD fullLength = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    if (fullLength == 0 || fullLength >= MAX_PATH)
        return false;
    if (CompareStringOrdinal(full, -1, gOwnLongPath, -1, TRUE) == CSTR_EQUAL)
        return true;
    if (!wcschr(full, L'~'))
        return false;
    wchar_t resolved[MAX_PATH];
    DWORD longLength = GetLongPathNameW(full, resolved, MAX_PATH);
    return longLength > 0 && longLength < MAX_PATH &&
           CompareStringOrdinal(resolved, -1, gOwnLongPath, -1, TRUE) == CSTR_EQUAL;
}

} // namespace

void RememberOwnAndSlaveFiles(const wchar_t *ownPath, const wchar_t *slavePath)
{
    CopyPath(gOwnPath, ownPath);
    CopyPath(gSlavePath, slavePath);
    const wchar_t *lastSlash = wcsrchr(gOwnPath, L'\\');
    gOwnName = lastSlash ? lastSlash + 1 : gOwnPath;
    DWORD longLength = gOwnPath[0] ? GetLongPathNameW(gOwnPath, gOwnLongPath, MAX_PATH) : 0;
    if (longLength == 0 || longLength >= MAX_PATH)
        wcscpy(gOwnLongPath, gOwnPath);
    wchar_t shortPath[MAX_PATH];
    DWORD shortLength = gOwnPath[0] ? GetShortPathNameW(gOwnPath, shortPath, MAX_PATH) : 0;
    gOwnShortName[0] = L'\0';
    if (shortLength > 0 && shortLength < MAX_PATH) {
        const wchar_t *shortName = wcsrchr(shortPath, L'\\');
        wcscpy(gOwnShortName, shortName ? shortName + 1 : shortPath);
    }
    gOwnNameLength = wcslen(gOwnName);
    gOwnShortNameLength = wcslen(gOwnShortName);
}

// As the loader decides: a name whose last part has no dot gets ".dll"; a
// trailing dot or blank is no part of a file name; a bare name is compared
// by its file name, a path once resolved.  Only a name whose last part is
// the relay's file name, long or short, is resolved, so the many lookups
// of other modules cost a compare.
bool NamesOwnFile(const wchar_t *name)
{
    if (!name || !gOwnName[0])
        return false;
    size_t length = wcsnlen(name, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return false;
    size_t lastPart = length;
    while (lastPart > 0 && !IsSlash(name[lastPart - 1]))
        lastPart--;
    const wchar_t *extension = HasExtension(name, length) ? L"" : L".dll";
    size_t end = length;
    while (end > lastPart && (name[end - 1] == L'.' || name[end - 1] == L' '))
        end--;
    size_t lastLength = end - lastPart;
    size_t named = lastLength + wcslen(extension);
    // Most names differ from ours in length already.
    if (lastLength == 0 || (named != gOwnNameLength && named != gOwnShortNameLength))
        return false;
    wchar_t last[MAX_PATH];
    wmemcpy(last, name + lastPart, lastLength);
    wcscpy(last + lastLength, extension);
    lastLength += wcslen(extension);
    if (lastPart == 0)
        return SameName(last, lastLength, gOwnName);
    if (!SameName(last, lastLength, gOwnName) && !SameName(last, lastLength, gOwnShortName))
        return false;
    return ResolvesToOwnFile(name, end, extension);
}
