/*
 * Makes folders named after the process id and a running number, and deletes whole trees by
 * recursing into each subfolder.
 */
#include "TempFolder.h"

#include "Utf8Text.h"

#include <windows.h>

#include <cstdio>

namespace testhost {

std::string CreateFreshFolder()
{
    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof temp, temp);
    static unsigned int serial = 0;
    for (int attempt = 0; attempt < 1000; attempt++) {
        char folder[MAX_PATH];
        snprintf(folder, sizeof folder, "%smorvix_%lu_%u", temp, GetCurrentProcessId(), serial++);
        // Fails when the folder already exists, such as one left by an earlier process with the
        // same id; the next number is then tried.
        if (CreateDirectoryA(folder, nullptr))
            return folder;
    }
    return "";
}

void RemoveFolder(std::string folder)
{
    if (folder.empty())
        return;
    if (folder.back() == '\\')
        folder.pop_back();
    // Wide, for folders named in any script.
    std::wstring wide = WideFromUtf8(folder);
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = wide + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolder(Utf8FromWide(path));
            } else {
                // DeleteFileW refuses a read-only file, so the attribute is cleared first.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &entry));
        // Closed before the folder is removed, as an open search handle can keep it from going.
        FindClose(search);
    }
    RemoveDirectoryW(wide.c_str());
}

} // namespace testhost
