#include "LogSaving.h"

#include "LogList.h"

#include <commdlg.h>

#include <cstdlib>
#include <cwchar>

const wchar_t SaveLogCaption[] = L"Save log as";

// Rows gather in a buffer of this size between two writes.
const size_t SaveChunkBytes = 64 * 1024;

struct SaveFile {
    HANDLE file;
    char *buffer;
    size_t used;
    DWORD error;
};

static bool Flush(SaveFile *save)
{
    DWORD written = 0;
    if (save->used &&
        (!WriteFile(save->file, save->buffer, (DWORD)save->used, &written, nullptr) ||
         written != save->used)) {
        save->error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        return false;
    }
    save->used = 0;
    return true;
}

// One line as UTF-8, and its CR LF.  A line longer than the buffer is
// written straight from a block of its own.
static bool AppendRow(SaveFile *save, const wchar_t *line, int length)
{
    int bytes = length ? WideCharToMultiByte(CP_UTF8, 0, line, length, nullptr, 0, nullptr, nullptr) : 0;
    if (bytes < 0)
        bytes = 0;
    if (save->used + (size_t)bytes + 2 > SaveChunkBytes && !Flush(save))
        return false;
    if ((size_t)bytes + 2 > SaveChunkBytes) {
        char *own = (char *)malloc((size_t)bytes + 2);
        if (!own) {
            save->error = ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
        WideCharToMultiByte(CP_UTF8, 0, line, length, own, bytes, nullptr, nullptr);
        own[bytes] = '\r';
        own[bytes + 1] = '\n';
        char *kept = save->buffer;
        save->buffer = own;
        save->used = (size_t)bytes + 2;
        bool flushed = Flush(save);
        save->buffer = kept;
        free(own);
        return flushed;
    }
    if (bytes)
        WideCharToMultiByte(CP_UTF8, 0, line, length, save->buffer + save->used, bytes, nullptr, nullptr);
    save->used += (size_t)bytes;
    save->buffer[save->used++] = '\r';
    save->buffer[save->used++] = '\n';
    return true;
}

bool WriteLogLines(HWND listBox, const wchar_t *path, DWORD *error)
{
    SaveFile save = { INVALID_HANDLE_VALUE, nullptr, 0, 0 };
    save.buffer = (char *)malloc(SaveChunkBytes);
    wchar_t *line = nullptr;
    size_t lineSize = 0;
    bool ok = save.buffer != nullptr;
    if (!ok)
        save.error = ERROR_NOT_ENOUGH_MEMORY;
    if (ok) {
        save.file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = save.file != INVALID_HANDLE_VALUE;
        if (!ok)
            save.error = GetLastError();
    }
    // The list read wide, whichever way its lines went in.
    for (unsigned int i = 0; ok && i < LogLineCount; i++) {
        LRESULT length = SendMessageW(listBox, LB_GETTEXTLEN, i, 0);
        if (length == LB_ERR)
            length = 0;
        if ((size_t)length + 1 > lineSize) {
            free(line);
            lineSize = (size_t)length + 1 > 1024 ? (size_t)length + 1 : 1024;
            line = (wchar_t *)malloc(lineSize * sizeof(wchar_t));
            if (!line) {
                lineSize = 0;
                save.error = ERROR_NOT_ENOUGH_MEMORY;
                ok = false;
                break;
            }
        }
        LRESULT read = length ? SendMessageW(listBox, LB_GETTEXT, i, (LPARAM)line) : 0;
        if (read == LB_ERR || read < 0 || (size_t)read >= lineSize)
            read = 0;
        ok = AppendRow(&save, line, (int)read);
    }
    if (ok)
        ok = Flush(&save);
    if (save.file != INVALID_HANDLE_VALUE) {
        CloseHandle(save.file);
        // A file cut short is worse than none: the user would take it for
        // the whole log.
        if (!ok)
            DeleteFileW(path);
    }
    free(line);
    free(save.buffer);
    *error = save.error;
    return ok;
}

static void ReportFailure(HWND owner, const wchar_t *path, DWORD error)
{
    wchar_t reason[256] = L"";
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                        reason, sizeof reason / sizeof reason[0], nullptr))
        swprintf(reason, sizeof reason / sizeof reason[0], L"error %lu", (unsigned long)error);
    // The system's text ends in a line break.
    size_t length = wcslen(reason);
    while (length && (reason[length - 1] == L'\n' || reason[length - 1] == L'\r' || reason[length - 1] == L' '))
        reason[--length] = L'\0';
    wchar_t message[MAX_PATH + 400];
    swprintf(message, sizeof message / sizeof message[0], L"The log could not be saved to\n%ls\n\n%ls",
             path, reason);
    MessageBoxW(owner, message, SaveLogCaption, MB_OK | MB_ICONWARNING);
}

// The standard save dialog, from the system's own comdlg32, loaded for the
// dialog alone and let go after it: imported, it would be loaded with the
// plug-in every time the player loads it, with the libraries it pulls in.
// Taken by its full path, so that no other file of that name is found
// first.
static BOOL AskForSavePath(OPENFILENAMEW *dialog)
{
    const wchar_t LibraryName[] = L"\\comdlg32.dll";
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + wcslen(LibraryName) >= MAX_PATH)
        return FALSE;
    wcscpy(path + length, LibraryName);
    HMODULE library = LoadLibraryW(path);
    if (!library)
        return FALSE;
    typedef BOOL(WINAPI * GetSaveFileNameFunction)(OPENFILENAMEW *);
    GetSaveFileNameFunction ask =
        (GetSaveFileNameFunction)(void *)GetProcAddress(library, "GetSaveFileNameW");
    BOOL chosen = ask ? ask(dialog) : FALSE;
    FreeLibrary(library);
    return chosen;
}

void SaveLogAs(HWND listBox)
{
    wchar_t path[MAX_PATH] = L"log.txt";
    OPENFILENAMEW dialog;
    ZeroMemory(&dialog, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = listBox;
    dialog.lpstrFilter = L"Text files (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = SaveLogCaption;
    dialog.lpstrDefExt = L"txt";
    // The player's current folder is left as it was.
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                   OFN_NOCHANGEDIR;
    if (!AskForSavePath(&dialog))
        return;
    // The player may have closed the plug-in while the dialog was open.
    if (LogWindowHandle != listBox)
        return;
    DWORD error = 0;
    if (!WriteLogLines(listBox, path, &error))
        ReportFailure(listBox, path, error);
}
