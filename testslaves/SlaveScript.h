// The control surface of the scriptable test slave.  A test reaches it
// through the slave DLL's export "GetSlaveScript" and uses it to see every
// call that the slave received and to tell the slave how to answer.
//
// The script lives inside the slave DLL, so it exists exactly as long as
// the DLL is loaded and starts afresh with every new load.  A test that
// wants to prepare the slave before the plug-in loads it takes a
// reference of its own first (LoadLibraryA on the slave's path); a test
// that wants to see the plug-in free the slave finds the loaded slave with
// GetModuleHandleA instead, which takes no reference.
//
// The slave's input calls arrive on the player's main thread; the test
// reads the script on that thread between calls, so nothing here is
// locked.  Hooks may start threads of their own.
#pragma once

#include "PlayerModules.h"
#include "SlaveResources.h"

#include <windows.h>

#include <cstdint>

// The slave's 18 input functions, in the order of the module's slots.
enum class SlaveCall : int {
    Config, About, Init, Quit, GetFileInfo, InfoBox, IsOurFile, Play, Pause, UnPause,
    IsPaused, Stop, GetLength, GetOutputTime, SetOutputTime, SetVolume, SetPan, EQSet,
    Count,
    None = -1
};

const int SlaveCallCount = static_cast<int>(SlaveCall::Count);

// How many calls the script keeps; later calls are only counted.
const int MaxSlaveCalls = 4096;

// One call as the slave received it.
struct SlaveCallRecord {
    SlaveCall call;
    intptr_t args[3];      // the raw arguments in order, pointers and handles as values; 0 past the last
    HWND hMainWindow;      // the slave module's own hMainWindow as the call came in
    int isSeekable;        // the slave module's own is_seekable as the call came in
    char eqBands[10];      // EQSet: a copy of the ten bands (zeros when data is null)
    DWORD threadId;
};

// Called inside the named call, after it is recorded and before it
// returns its result, so a hook can make the slave call its callbacks or
// its output plug-in from inside the call, or change the result.
typedef void (*SlaveHook)(SlaveCall call, void *context);
// Called while the slave DLL is being unloaded (DLL_PROCESS_DETACH).
typedef void (*SlaveDetachHook)(void *context);

struct SlaveScript {
    // The slave's own module: the one its winampGetInModule2 returns.
    In_Module *module;

    // What happened.
    int entryCalls;                        // calls of winampGetInModule2
    LONG callCount;                        // every input call; the first MaxSlaveCalls are kept
    SlaveCallRecord calls[MaxSlaveCalls];
    bool initRan;
    In_Module moduleAtInit;                // the whole module as the slave's Init began

    // How the slave answers.
    int results[SlaveCallCount];           // what each call with a result returns (0 at load)
    SlaveCall seekableCall;                // during this call (None: never)...
    int seekableValue;                     // ...is_seekable is set to this value
    char fileInfoTitle[256];               // GetFileInfo copies this into title, unless it is null
    int fileInfoLength;                    // and this into *length_in_ms, unless it is null
    SlaveHook hooks[SlaveCallCount];
    void *hookContexts[SlaveCallCount];
    bool nullSlots[SlaveCallCount];        // slots that winampGetInModule2 leaves null
    SlaveDetachHook detachHook;
    void *detachContext;

    // The version winampGetInModule2 gives the module: the one the slave
    // was built with, until a test sets another.  With the Unicode bits the
    // module's IsOurFile, Play, InfoBox and GetFileInfo take wide texts
    // (GetFileInfo copies fileInfoTitleW into title); with the Init-result
    // bits its Init returns results[Init].
    int moduleVersion;
    wchar_t fileInfoTitleW[2048];
};

typedef SlaveScript *(*GetSlaveScriptFunction)();

// What the slave asks of the system from its own code, each through the
// slave's own import of the function: a test calls these (from a hook, or
// from a thread of its own that stands for the slave's decoding thread) to
// see what the slave sees.  Reached through the export "GetSlaveSystem".
struct SlaveSystem {
    HMODULE(WINAPI *GetModuleHandleA)(const char *name);
    HMODULE(WINAPI *GetModuleHandleW)(const wchar_t *name);
    BOOL(WINAPI *GetModuleHandleExA)(DWORD flags, const char *name, HMODULE *module);
    BOOL(WINAPI *GetModuleHandleExW)(DWORD flags, const wchar_t *name, HMODULE *module);
    HMODULE(WINAPI *LoadLibraryA)(const char *name);
    HMODULE(WINAPI *LoadLibraryW)(const wchar_t *name);
    HMODULE(WINAPI *LoadLibraryExA)(const char *name, HANDLE file, DWORD flags);
    HMODULE(WINAPI *LoadLibraryExW)(const wchar_t *name, HANDLE file, DWORD flags);
    BOOL(WINAPI *FreeLibrary)(HMODULE module);
    DWORD(WINAPI *GetModuleFileNameA)(HMODULE module, char *path, DWORD size);
    DWORD(WINAPI *GetModuleFileNameW)(HMODULE module, wchar_t *path, DWORD size);

    LRESULT(WINAPI *SendMessageA)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT(WINAPI *SendMessageW)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL(WINAPI *PostMessageA)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL(WINAPI *PostMessageW)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT(WINAPI *SendMessageTimeoutA)(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT flags, UINT timeout, PDWORD_PTR result);
    LRESULT(WINAPI *SendMessageTimeoutW)(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT flags, UINT timeout, PDWORD_PTR result);
    BOOL(WINAPI *SendNotifyMessageA)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL(WINAPI *SendNotifyMessageW)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // LoadStringA of the string SLAVE_STRING_ID (SlaveResources.h) from the
    // module: the characters copied, 0 when it has no such string.
    int (*LoadOwnString)(HMODULE module, char *text, int size);
    // Opens the modal dialog SLAVE_DIALOG_ID of the module, which ends at
    // once: SLAVE_DIALOG_RESULT, or -1 when it could not be opened.
    INT_PTR (*OpenOwnDialog)(HMODULE module);
};

typedef const SlaveSystem *(*GetSlaveSystemFunction)();

// The exports beside winampGetInModule2 that a slave may have, in the
// order of the relay's call list.  Each slave's set is a mask of bits
// 1 << ExportCall (SLAVE_EXPORTS in testslaves/CMakeLists.txt).
enum class ExportCall : int {
    GetExtendedFileInfo, GetExtendedFileInfoW, SetExtendedFileInfo, SetExtendedFileInfoW,
    WriteExtendedFileInfo, Open, OpenFloat, OpenW, OpenWFloat, GetData, SetTime, Close,
    UseUnifiedFileInfoDlg, AddUnifiedFileInfoPane, UninstallPlugin,
    Count
};

const int ExportCallCount = static_cast<int>(ExportCall::Count);

inline const char *ExportCallName(ExportCall call)
{
    static const char *const names[ExportCallCount] = {
        "winampGetExtendedFileInfo", "winampGetExtendedFileInfoW", "winampSetExtendedFileInfo",
        "winampSetExtendedFileInfoW", "winampWriteExtendedFileInfo", "winampGetExtendedRead_open",
        "winampGetExtendedRead_open_float", "winampGetExtendedRead_openW",
        "winampGetExtendedRead_openW_float", "winampGetExtendedRead_getData",
        "winampGetExtendedRead_setTime", "winampGetExtendedRead_close",
        "winampUseUnifiedFileInfoDlg", "winampAddUnifiedFileInfoPane", "winampUninstallPlugin",
    };
    int index = static_cast<int>(call);
    return index >= 0 && index < ExportCallCount ? names[index] : "None";
}

// How many export calls the script keeps; later ones are only counted.
const int MaxExportCalls = 4096;

// One export call as the slave received it: the raw arguments in order,
// pointers and handles as values, 0 past the last.
struct ExportCallRecord {
    ExportCall call;
    intptr_t args[5];
    DWORD threadId;
};

// The export calls and how the slave answers them.  Export calls come on
// any thread, so they are counted with an interlocked increment.
struct ExportScript {
    LONG callCount;
    ExportCallRecord calls[MaxExportCalls];
    intptr_t results[ExportCallCount];   // what each export returns (0 at load)
    // Filled in where the call hands something back, only when its result
    // is not 0: the file information (cut to destlen, terminated), the
    // pane's name (cut to namelen), the open's format.  getData fills the
    // first `result` bytes of dest (at most len) with the handle's low byte.
    char fileInfo[256];
    wchar_t fileInfoW[256];
    wchar_t paneName[64];
    int openFormat[4];                    // size, bps, nch, srate
    // GetData's result for each handle, for readers on several threads;
    // 0 uses results[GetData].
    intptr_t dataOfHandle[16];
};

typedef ExportScript *(*GetExportScriptFunction)();

inline int KeptExportCalls(const ExportScript *script)
{
    return script->callCount < MaxExportCalls ? static_cast<int>(script->callCount) : MaxExportCalls;
}

inline int SlaveCallIndex(SlaveCall call)
{
    return static_cast<int>(call);
}

// The calls kept so far.
inline int KeptSlaveCalls(const SlaveScript *script)
{
    return script->callCount < MaxSlaveCalls ? static_cast<int>(script->callCount) : MaxSlaveCalls;
}

inline const char *SlaveCallName(SlaveCall call)
{
    static const char *const names[SlaveCallCount] = {
        "Config", "About", "Init", "Quit", "GetFileInfo", "InfoBox", "IsOurFile", "Play",
        "Pause", "UnPause", "IsPaused", "Stop", "GetLength", "GetOutputTime", "SetOutputTime",
        "SetVolume", "SetPan", "EQSet",
    };
    int index = SlaveCallIndex(call);
    return index >= 0 && index < SlaveCallCount ? names[index] : "None";
}

// The slot of the module that holds the function of a call: Config to
// SetPan are slots 7 to 23, EQSet is slot 35.
inline int SlotOfSlaveCall(SlaveCall call)
{
    return call == SlaveCall::EQSet ? 35 : 7 + SlaveCallIndex(call);
}
