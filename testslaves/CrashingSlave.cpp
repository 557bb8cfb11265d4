// A slave input plug-in that crashes the player, for the tests of the log
// file and the fault lines.  Its Play makes a few calls into the player
// (SetInfo, and Open and Write on its output plug-in) and then writes
// through a bad pointer: on the player's own thread inside Play, or, for a
// file name that contains "thread", on a decoding thread of its own.  For
// a file name that contains "burst" it first faults at that one write a
// hundred times within a second and handles each fault itself; for one
// that contains "overflow" it recurses until its stack runs out instead,
// and for one that contains "terminate" it ends its process at once
// (TerminateProcess, exit code 0x7E57), as a player killed from outside.
// Its extended read opens any file, and its getData faults the same way
// as a plain Play, on whatever thread the player reads from.
//
// The pointer points into memory that is reserved and never committed,
// not at 0: a 32-bit process under Wine keeps its first megabyte for DOS
// programs and maps it on the first touch, so a write through a null
// pointer goes through there.
#include "PlayerModules.h"

#include <cstring>

namespace {

In_Module gModule;
char gDescription[] = "Morvix crashing test slave";
char gFileExtensions[] = "CRASH\0Crashing test file (*.CRASH)\0";
char gBlock[576];

void Nothing() {}
void NothingWithWindow(HWND) {}
void NoFileInfo(char *, char *, int *) {}
int NoInfoBox(char *, HWND) { return 0; }
int AnyFile(char *) { return 1; }
int Zero() { return 0; }
void NoValue(int) {}
void NoBands(int, char *, int) {}

void WriteThroughABadPointer()
{
    int *volatile target =
        static_cast<int *>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS));
    *target = 1;
}

enum CrashKind { WriteThroughBadPointer, BurstThenWrite, StackOverflow, Terminate };
const UINT TerminateCode = 0x7E57;
CrashKind gKind = WriteThroughBadPointer;

const int HandledFaults = 100;
const SIZE_T PageSize = 4096;
char *gTarget = nullptr;
LONG gHandled = 0;

// The one instruction that faults, called through a pointer so that every
// fault of the burst is at the same address.
void WriteOne(int *target)
{
    *target = 1;
}
void (*volatile gWriteOne)(int *) = WriteOne;

// The slave's own handler, behind the relay's: the first HandledFaults
// writes into the reserved page are mended (the page committed) and go
// on; the one after is left to whoever comes next.
LONG CALLBACK CommitAndGoOn(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    char *address = reinterpret_cast<char *>(record->ExceptionInformation[1]);
    if (address < gTarget || address >= gTarget + PageSize || gHandled >= HandledFaults)
        return EXCEPTION_CONTINUE_SEARCH;
    gHandled++;
    VirtualAlloc(gTarget, PageSize, MEM_COMMIT, PAGE_READWRITE);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The burst starts with a new second of the tick count, so that the relay's
// cap of lines a second meets all of it in one second.
void WaitForANewSecond()
{
    DWORD second = GetTickCount() / 1000;
    while (GetTickCount() / 1000 == second)
        Sleep(5);
}

volatile bool gStopRecursing = false;

int Recurse(int depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (gStopRecursing)
        return frame[0];
    return Recurse(depth + 1) + frame[0];
}

// The few calls a decoder makes before it writes through a bad pointer.
void DecodeAndCrash()
{
    gModule.SetInfo(128, 44, 2, 1);
    gModule.outMod->Open(44100, 2, 16, -1, -1);
    gModule.outMod->Write(gBlock, (int)sizeof gBlock);
    if (gKind == StackOverflow) {
        Recurse(0);
        return;
    }
    if (gKind == Terminate)
        TerminateProcess(GetCurrentProcess(), TerminateCode);
    gTarget = static_cast<char *>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS));
    if (gKind == BurstThenWrite) {
        AddVectoredExceptionHandler(0, CommitAndGoOn);
        WaitForANewSecond();
        for (int i = 0; i < HandledFaults; i++) {
            gWriteOne(reinterpret_cast<int *>(gTarget));
            VirtualFree(gTarget, PageSize, MEM_DECOMMIT);
        }
    }
    gWriteOne(reinterpret_cast<int *>(gTarget));
}

DWORD WINAPI DecodingThread(void *)
{
    DecodeAndCrash();
    return 0;
}

int Play(char *fn)
{
    if (fn && strstr(fn, "burst"))
        gKind = BurstThenWrite;
    else if (fn && strstr(fn, "overflow"))
        gKind = StackOverflow;
    else if (fn && strstr(fn, "terminate"))
        gKind = Terminate;
    if (fn && strstr(fn, "thread")) {
        HANDLE thread = CreateThread(nullptr, 0, DecodingThread, nullptr, 0, nullptr);
        if (thread)
            CloseHandle(thread);
        return 0;
    }
    DecodeAndCrash();
    return 0;
}

} // namespace

extern "C" __declspec(dllexport) In_Module *winampGetInModule2()
{
    gModule.version = IN_MODULE_VERSION;
    gModule.description = gDescription;
    gModule.FileExtensions = gFileExtensions;
    gModule.is_seekable = 0;
    gModule.UsesOutputPlug = 1;
    gModule.Config = NothingWithWindow;
    gModule.About = NothingWithWindow;
    gModule.Init = Nothing;
    gModule.Quit = Nothing;
    gModule.GetFileInfo = NoFileInfo;
    gModule.InfoBox = NoInfoBox;
    gModule.IsOurFile = AnyFile;
    gModule.Play = Play;
    gModule.Pause = Nothing;
    gModule.UnPause = Nothing;
    gModule.IsPaused = Zero;
    gModule.Stop = Nothing;
    gModule.GetLength = Zero;
    gModule.GetOutputTime = Zero;
    gModule.SetOutputTime = NoValue;
    gModule.SetVolume = NoValue;
    gModule.SetPan = NoValue;
    gModule.EQSet = NoBands;
    return &gModule;
}

extern "C" __declspec(dllexport) intptr_t winampGetExtendedRead_open(const char *, int *size, int *bps,
                                                                     int *nch, int *srate)
{
    *size = 176400;
    *bps = 16;
    *nch = 2;
    *srate = 44100;
    return 1;
}

extern "C" __declspec(dllexport) intptr_t winampGetExtendedRead_getData(intptr_t, char *, size_t, int *)
{
    WriteThroughABadPointer();
    return 0;
}

extern "C" __declspec(dllexport) void winampGetExtendedRead_close(intptr_t)
{
}
