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

// The same text in any case, a slash either way, as file names compare.
bool SameFileText(const wchar_t *text, const wchar_t *other, size_t length)
{
    wchar_t a[MAX_PATH];
    wchar_t b[MAX_PATH];
    for (size_t i = 0; i < length; i++) {
        a[i] = IsSlash(text[i]) ? L'\\' : text[i];
        b[i] = IsSlash(other[i]) ? L'\\' : other[i];
    }
    return length == 0 || CompareStringOrdinal(a, (int)length, b, (int)length, TRUE) == CSTR_EQUAL;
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

void RememberOwnAndSlaveFiles(const wchar_t *ownPath, const wchar_t *slavePath)
{
    CopyPath(gOwnPath, ownPath);
    CopyPath(gSlavePath, slavePath);
    const wchar_t *lastSlash = wcsrchr(gOwnPath, L'\\');
    gOwnName = lastSlash ? lastSlash + 1 : gOwnPath;
}

bool NamesOwnFile(const wchar_t *name)
{
    if (!name || !gOwnName[0])
        return false;
    size_t length = wcsnlen(name, MAX_PATH);
    if (length == MAX_PATH)
        return false;
    bool withFolder = false;
    for (size_t i = 0; i < length; i++)
        withFolder = withFolder || IsSlash(name[i]);
    const wchar_t *own = withFolder ? gOwnPath : gOwnName;
    size_t ownLength = wcslen(own);
    if (length == ownLength && SameFileText(name, own, length))
        return true;
    // A name without an extension means the same name with ".dll".
    const size_t Extension = 4;
    return ownLength > Extension && length == ownLength - Extension &&
           SameFileText(own + length, L".dll", Extension) && !HasExtension(name, length) &&
           SameFileText(name, own, length);
}
