#include "TempFolder.h"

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
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolder(path);
            } else {
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

} // namespace testhost
