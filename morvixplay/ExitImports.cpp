#include "ExitImports.h"

#include "ModuleImage.h"
#include "Supervisor.h"
#include "Watchdog.h"

#include <cctype>
#include <cstring>

namespace {

struct Slot {
    DWORD *slot;
    DWORD original;
    DWORD ours;
};

const int MaxSlots = 8;
Slot gSlots[MaxSlots];
int gSlotCount = 0;
void(WINAPI *gExitProcess)(UINT) = ExitProcess;
BOOL(WINAPI *gTerminateProcess)(HANDLE, UINT) = TerminateProcess;

void NoteThisThread()
{
    NoteWorkerExit(OnPlayersThread(), ThisThreadsCall());
}

void WINAPI WatchedExitProcess(UINT code)
{
    NoteThisThread();
    gExitProcess(code);
}

BOOL WINAPI WatchedTerminateProcess(HANDLE process, UINT code)
{
    if (process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId())
        NoteThisThread();
    return gTerminateProcess(process, code);
}

bool IsSystemDll(const char *name)
{
    char lower[64];
    size_t i = 0;
    for (; name[i] && i < sizeof lower - 1; i++)
        lower[i] = (char)tolower((unsigned char)name[i]);
    lower[i] = '\0';
    return strncmp(lower, "kernel32", 8) == 0 || strncmp(lower, "kernelbase", 10) == 0 ||
           strncmp(lower, "api-ms-win-", 11) == 0;
}

void WatchDescriptor(const ModuleImage &image, const IMAGE_IMPORT_DESCRIPTOR &descriptor)
{
    DWORD names = descriptor.OriginalFirstThunk;
    DWORD slots = descriptor.FirstThunk;
    if (names == 0 || slots == 0 || names == slots)
        return;
    for (DWORD at = 0; gSlotCount < MaxSlots; at += sizeof(IMAGE_THUNK_DATA32)) {
        const IMAGE_THUNK_DATA32 *name = (const IMAGE_THUNK_DATA32 *)ImageBytesAt(image, names + at, sizeof *name);
        IMAGE_THUNK_DATA32 *slot = (IMAGE_THUNK_DATA32 *)ImageBytesAt(image, slots + at, sizeof *slot);
        if (!name || !slot || name->u1.AddressOfData == 0)
            return;
        if (IMAGE_SNAP_BY_ORDINAL32(name->u1.Ordinal))
            continue;
        const char *function = ImageTextAt(image, name->u1.AddressOfData + sizeof(WORD), 64);
        void *ours = nullptr;
        if (function && strcmp(function, "ExitProcess") == 0)
            ours = reinterpret_cast<void *>(WatchedExitProcess);
        else if (function && strcmp(function, "TerminateProcess") == 0)
            ours = reinterpret_cast<void *>(WatchedTerminateProcess);
        if (!ours)
            continue;
        DWORD original = slot->u1.Function;
        DWORD value = (DWORD)(uintptr_t)ours;
        if (original != value && WriteImageWord(&slot->u1.Function, value))
            gSlots[gSlotCount++] = { &slot->u1.Function, original, value };
    }
}

} // namespace

void WatchExitImports(HMODULE plugin)
{
    ModuleImage image = ImageOfModule(plugin);
    if (!image.base)
        return;
    DWORD size = 0;
    const void *table = ImageDirectory(image, IMAGE_DIRECTORY_ENTRY_IMPORT, &size);
    if (!table)
        return;
    DWORD start = (DWORD)((const BYTE *)table - image.base);
    for (DWORD at = start; gSlotCount < MaxSlots; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const IMAGE_IMPORT_DESCRIPTOR *descriptor =
            (const IMAGE_IMPORT_DESCRIPTOR *)ImageBytesAt(image, at, sizeof(IMAGE_IMPORT_DESCRIPTOR));
        if (!descriptor || descriptor->Name == 0)
            return;
        const char *dll = ImageTextAt(image, descriptor->Name, 256);
        if (dll && IsSystemDll(dll))
            WatchDescriptor(image, *descriptor);
    }
}

void RestoreExitImports()
{
    for (int i = 0; i < gSlotCount; i++) {
        if (*gSlots[i].slot == gSlots[i].ours)
            WriteImageWord(gSlots[i].slot, gSlots[i].original);
    }
    gSlotCount = 0;
}
