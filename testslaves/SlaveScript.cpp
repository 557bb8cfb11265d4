// A scriptable input plug-in for the plug-in tests: it decodes nothing,
// records every call it receives and answers as its script says
// (SlaveScript.h).  The same source builds the slaves that the plug-in
// must refuse, chosen by compile definitions:
//   SLAVE_MODULE_VERSION=n     the module carries version n instead of 0x100
//                              (until a test scripts another)
//   SLAVE_INIT_FAILS           Init answers 1 (until a test scripts another)
//   SLAVE_ENTRY_RETURNS_NULL   winampGetInModule2 returns null
//   SLAVE_WITHOUT_ENTRY        the DLL does not export winampGetInModule2
//   SLAVE_EXPORTS=mask         which of the further exports it has, one bit
//                              for each ExportCall (all of them by default)
//   SLAVE_PLAY_HANGS           Play never returns (a decoder stuck in its
//                              first read, say)
#include "SlaveScript.h"

#include <cstring>
#include <cwchar>

#ifndef SLAVE_MODULE_VERSION
// This value is used twice: SetUpModule puts it in gModule.version at load, and SetUpScript puts
// it in gScript.moduleVersion, from which winampGetInModule2 sets the module's version again on
// every call.
#define SLAVE_MODULE_VERSION IN_MODULE_VERSION
#endif
#ifndef SLAVE_EXPORTS
// Bits 0 to 14 set, one for each of the 15 values of ExportCall before Count. A new export needs a
// further bit here as well as its own SLAVE_HAS block below.
#define SLAVE_EXPORTS 0x7FFF
#endif

namespace {

In_Module gModule;
// Static storage, so everything is zero at load: results are 0, hooks and texts are empty.
// SetUpScript sets only the fields for which zero would be the wrong start.
SlaveScript gScript;
// Where the calls past MaxSlaveCalls are written, so that recording needs
// no test of its own.
SlaveCallRecord gSpareRecord;
ExportScript gExports;
ExportCallRecord gSpareExportRecord;

char gDescription[] = "Morvix test slave";
// A module of base 0x101 has a wide description.
wchar_t gWideDescription[] = L"Morvix test slave";
// The list is pairs of extension and description, each ended by a null, with an empty string after
// the last pair. The written \0 ends the description and the literal's own terminator ends the
// list.
char gFileExtensions[] = "SCR\0Scripted test file (*.SCR)\0";

// Views the module as an array of pointer-sized slots, for the indexes that SlotOfSlaveCall gives.
// Those count an int field as one slot too, so they hold only where an int is as wide as a
// pointer.
void **Slots(In_Module *module)
{
    return reinterpret_cast<void **>(module);
}

// Takes the next record and fills it, and returns it so that the caller can add to it, as EQSet
// does. It runs first in each input call, so the module's fields are stored as they were before
// FinishCall or a hook can change them.
SlaveCallRecord *RecordCall(SlaveCall call, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0)
{
    // The increment returns the new count, so the first call gets index 0, and the 4097th gets
    // index 4096 and goes to the spare record. The count rises before the record is filled, so a
    // reader on another thread could see a record that is not yet complete.
    LONG index = InterlockedIncrement(&gScript.callCount) - 1;
    SlaveCallRecord *record = index < MaxSlaveCalls ? &gScript.calls[index] : &gSpareRecord;
    record->call = call;
    record->args[0] = a0;
    record->args[1] = a1;
    record->args[2] = a2;
    record->hMainWindow = gModule.hMainWindow;
    record->isSeekable = gModule.is_seekable;
    // Cleared for every call, because the spare record is used again and may still hold the bands
    // of an earlier EQSet.
    memset(record->eqBands, 0, sizeof record->eqBands);
    record->threadId = GetCurrentThreadId();
    return record;
}

// The end of every call: the scripted change of is_seekable, the hook,
// and the scripted result (read last, so that the hook may set it).
int FinishCall(SlaveCall call)
{
    int index = SlaveCallIndex(call);
    if (gScript.seekableCall == call)
        gModule.is_seekable = gScript.seekableValue;
    if (gScript.hooks[index] != nullptr)
        gScript.hooks[index](call, gScript.hookContexts[index]);
    // Functions without a result of their own drop this value. Init is one of them, which is why
    // InitWithResult reads the result again.
    return gScript.results[index];
}

// Window handles are pointer types as well, so they pass through here like any other pointer. Only
// the address is kept: the text or buffer behind it may be gone when the test reads the record.
intptr_t Value(const void *pointer)
{
    return reinterpret_cast<intptr_t>(pointer);
}

void Config(HWND hwndParent)
{
    RecordCall(SlaveCall::Config, Value(hwndParent));
    FinishCall(SlaveCall::Config);
}

void About(HWND hwndParent)
{
    RecordCall(SlaveCall::About, Value(hwndParent));
    FinishCall(SlaveCall::About);
}

void Init()
{
    RecordCall(SlaveCall::Init);
    // Copied before FinishCall, so the copy shows what the player had filled in by then, without
    // the scripted change of is_seekable or anything the hook does.
    gScript.moduleAtInit = gModule;
    gScript.initRan = true;
    FinishCall(SlaveCall::Init);
}

void Quit()
{
    RecordCall(SlaveCall::Quit);
    FinishCall(SlaveCall::Quit);
}

void GetFileInfo(char *file, char *title, int *length_in_ms)
{
    // The title and length are handed over before FinishCall runs the hook. A hook that changes
    // fileInfoTitle or fileInfoLength therefore affects the next call, not this one.
    RecordCall(SlaveCall::GetFileInfo, Value(file), Value(title), Value(length_in_ms));
    if (title != nullptr)
        strcpy(title, gScript.fileInfoTitle);
    if (length_in_ms != nullptr)
        *length_in_ms = gScript.fileInfoLength;
    FinishCall(SlaveCall::GetFileInfo);
}

int InfoBox(char *file, HWND hwndParent)
{
    RecordCall(SlaveCall::InfoBox, Value(file), Value(hwndParent));
    return FinishCall(SlaveCall::InfoBox);
}

int IsOurFile(char *fn)
{
    RecordCall(SlaveCall::IsOurFile, Value(fn));
    return FinishCall(SlaveCall::IsOurFile);
}

// Waits for ever, as a plug-in stuck inside a call does.
void HangIfBuiltTo()
{
#ifdef SLAVE_PLAY_HANGS
    for (;;)
        Sleep(1000);
#endif
}

int Play(char *fn)
{
    RecordCall(SlaveCall::Play, Value(fn));
    HangIfBuiltTo();
    return FinishCall(SlaveCall::Play);
}

void Pause()
{
    RecordCall(SlaveCall::Pause);
    FinishCall(SlaveCall::Pause);
}

void UnPause()
{
    RecordCall(SlaveCall::UnPause);
    FinishCall(SlaveCall::UnPause);
}

int IsPaused()
{
    RecordCall(SlaveCall::IsPaused);
    return FinishCall(SlaveCall::IsPaused);
}

void Stop()
{
    RecordCall(SlaveCall::Stop);
    FinishCall(SlaveCall::Stop);
}

int GetLength()
{
    RecordCall(SlaveCall::GetLength);
    return FinishCall(SlaveCall::GetLength);
}

int GetOutputTime()
{
    RecordCall(SlaveCall::GetOutputTime);
    return FinishCall(SlaveCall::GetOutputTime);
}

void SetOutputTime(int time_in_ms)
{
    RecordCall(SlaveCall::SetOutputTime, time_in_ms);
    FinishCall(SlaveCall::SetOutputTime);
}

void SetVolume(int volume)
{
    RecordCall(SlaveCall::SetVolume, volume);
    FinishCall(SlaveCall::SetVolume);
}

void SetPan(int pan)
{
    // Integer arguments keep their sign when widened: a pan of -128 is read back from args[0] as
    // -128.
    RecordCall(SlaveCall::SetPan, pan);
    FinishCall(SlaveCall::SetPan);
}

// The Unicode module's four calls.

void GetFileInfoW(const wchar_t *file, wchar_t *title, int *length_in_ms)
{
    // The wide forms are recorded under the same SlaveCall as the narrow ones. The record does not
    // say which form ran, so a test must know the module's version before it reads args[0] or
    // args[1] as text.
    RecordCall(SlaveCall::GetFileInfo, Value(file), Value(title), Value(length_in_ms));
    if (title != nullptr)
        wcscpy(title, gScript.fileInfoTitleW);
    if (length_in_ms != nullptr)
        *length_in_ms = gScript.fileInfoLength;
    FinishCall(SlaveCall::GetFileInfo);
}

int InfoBoxW(const wchar_t *file, HWND hwndParent)
{
    RecordCall(SlaveCall::InfoBox, Value(file), Value(hwndParent));
    return FinishCall(SlaveCall::InfoBox);
}

int IsOurFileW(const wchar_t *fn)
{
    RecordCall(SlaveCall::IsOurFile, Value(fn));
    return FinishCall(SlaveCall::IsOurFile);
}

int PlayW(const wchar_t *fn)
{
    RecordCall(SlaveCall::Play, Value(fn));
    return FinishCall(SlaveCall::Play);
}

// The Init of a module with the Init-result bits.
int InitWithResult()
{
    // Init records the call and runs the hook, and the result is read only afterwards, so a hook
    // on Init can still decide what this call returns.
    Init();
    return gScript.results[SlaveCallIndex(SlaveCall::Init)];
}

void EQSet(int on, char data[10], int preamp)
{
    // The bands are copied into the record before FinishCall, so the hook already finds them
    // there. The size must come from the record's array: data is a pointer here despite its [10],
    // and its sizeof would be that of a pointer.
    SlaveCallRecord *record = RecordCall(SlaveCall::EQSet, on, Value(data), preamp);
    if (data != nullptr)
        memcpy(record->eqBands, data, sizeof record->eqBands);
    FinishCall(SlaveCall::EQSet);
}

// The slave's functions by SlaveCall, for filling and nulling the slots.
void *const gFunctions[SlaveCallCount] = {
    reinterpret_cast<void *>(Config), reinterpret_cast<void *>(About),
    reinterpret_cast<void *>(Init), reinterpret_cast<void *>(Quit),
    reinterpret_cast<void *>(GetFileInfo), reinterpret_cast<void *>(InfoBox),
    reinterpret_cast<void *>(IsOurFile), reinterpret_cast<void *>(Play),
    reinterpret_cast<void *>(Pause), reinterpret_cast<void *>(UnPause),
    reinterpret_cast<void *>(IsPaused), reinterpret_cast<void *>(Stop),
    reinterpret_cast<void *>(GetLength), reinterpret_cast<void *>(GetOutputTime),
    reinterpret_cast<void *>(SetOutputTime), reinterpret_cast<void *>(SetVolume),
    reinterpret_cast<void *>(SetPan), reinterpret_cast<void *>(EQSet),
};

// The function of a call in the module's form.
void *FunctionInForm(SlaveCall call, int version)
{
    // Only these four calls have a wide form. The others leave the switch and go on to the Init
    // check, so a version with both the Unicode and the Init-result bits gets PlayW and
    // InitWithResult in the same module.
    if (HasUnicodeTexts(version)) {
        switch (call) {
        case SlaveCall::GetFileInfo: return reinterpret_cast<void *>(GetFileInfoW);
        case SlaveCall::InfoBox: return reinterpret_cast<void *>(InfoBoxW);
        case SlaveCall::IsOurFile: return reinterpret_cast<void *>(IsOurFileW);
        case SlaveCall::Play: return reinterpret_cast<void *>(PlayW);
        default: break;
        }
    }
    if (InitHasResult(version) && call == SlaveCall::Init)
        return reinterpret_cast<void *>(InitWithResult);
    // Indexed by the number of the call, so the entries of gFunctions must stay in the order of
    // SlaveCall.
    return gFunctions[SlaveCallIndex(call)];
}

// The module as a freshly loaded input plug-in has it; the player's slots
// (hMainWindow, the callbacks, outMod) stay null.
void SetUpModule()
{
    gModule.version = SLAVE_MODULE_VERSION;
    gModule.description =
        HasWideDescription(SLAVE_MODULE_VERSION) ? reinterpret_cast<char *>(gWideDescription) : gDescription;
    gModule.FileExtensions = gFileExtensions;
    gModule.is_seekable = 1;
    gModule.UsesOutputPlug = 1;
    for (int call = 0; call < SlaveCallCount; call++) {
        SlaveCall slaveCall = static_cast<SlaveCall>(call);
        Slots(&gModule)[SlotOfSlaveCall(slaveCall)] = FunctionInForm(slaveCall, gModule.version);
    }
}

void SetUpScript()
{
    gScript.module = &gModule;
    // None must be set by hand: a zeroed field would mean Config, and the first Config call would
    // then set is_seekable to 0. As None is -1, it matches no call.
    gScript.seekableCall = SlaveCall::None;
    gScript.moduleVersion = SLAVE_MODULE_VERSION;
#ifdef SLAVE_INIT_FAILS
    // Reaches the caller only through InitWithResult, that is, in a module whose version
    // InitHasResult accepts. The plain Init returns nothing.
    gScript.results[SlaveCallIndex(SlaveCall::Init)] = 1;
#endif
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    // The set-up is done at load and not in winampGetInModule2, so a test that loads the DLL first
    // can change the script before the entry is called, and nothing overwrites its changes.
    if (reason == DLL_PROCESS_ATTACH) {
        SetUpModule();
        SetUpScript();
    } else if (reason == DLL_PROCESS_DETACH && gScript.detachHook != nullptr) {
        // Runs under the loader lock, so the hook must not load or free libraries or wait for
        // another thread. The script is still readable here, but once the DLL is unloaded pointers
        // into it are dead.
        gScript.detachHook(gScript.detachContext);
    }
    return TRUE;
}

extern "C" __declspec(dllexport) SlaveScript *GetSlaveScript()
{
    return &gScript;
}

#ifndef SLAVE_WITHOUT_ENTRY
extern "C" __declspec(dllexport) In_Module *winampGetInModule2()
{
    gScript.entryCalls++;
    // The version comes first because FunctionInForm below depends on it. All 18 slots are written
    // again on each call, so a changed moduleVersion or nullSlots takes effect at the next call,
    // and a slot that was null comes back once its flag is cleared.
    gModule.version = gScript.moduleVersion;
    for (int call = 0; call < SlaveCallCount; call++) {
        SlaveCall slaveCall = static_cast<SlaveCall>(call);
        void *function = gScript.nullSlots[call] ? nullptr : FunctionInForm(slaveCall, gModule.version);
        Slots(&gModule)[SlotOfSlaveCall(slaveCall)] = function;
    }
#ifdef SLAVE_ENTRY_RETURNS_NULL
    // The call has been counted and the module filled in all the same, so a test can still see
    // through the script that the entry was asked.
    return nullptr;
#else
    return &gModule;
#endif
}
#endif

namespace {

// Each through the slave's own import of the function.
HMODULE WINAPI SlaveGetModuleHandleA(const char *name) { return GetModuleHandleA(name); }
HMODULE WINAPI SlaveGetModuleHandleW(const wchar_t *name) { return GetModuleHandleW(name); }
BOOL WINAPI SlaveGetModuleHandleExA(DWORD flags, const char *name, HMODULE *module)
{
    return GetModuleHandleExA(flags, name, module);
}
BOOL WINAPI SlaveGetModuleHandleExW(DWORD flags, const wchar_t *name, HMODULE *module)
{
    return GetModuleHandleExW(flags, name, module);
}
HMODULE WINAPI SlaveLoadLibraryA(const char *name) { return LoadLibraryA(name); }
HMODULE WINAPI SlaveLoadLibraryW(const wchar_t *name) { return LoadLibraryW(name); }
HMODULE WINAPI SlaveLoadLibraryExA(const char *name, HANDLE file, DWORD flags)
{
    return LoadLibraryExA(name, file, flags);
}
HMODULE WINAPI SlaveLoadLibraryExW(const wchar_t *name, HANDLE file, DWORD flags)
{
    return LoadLibraryExW(name, file, flags);
}
BOOL WINAPI SlaveFreeLibrary(HMODULE module) { return FreeLibrary(module); }
DWORD WINAPI SlaveGetModuleFileNameA(HMODULE module, char *path, DWORD size)
{
    return GetModuleFileNameA(module, path, size);
}
DWORD WINAPI SlaveGetModuleFileNameW(HMODULE module, wchar_t *path, DWORD size)
{
    return GetModuleFileNameW(module, path, size);
}

LRESULT WINAPI SlaveSendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageA(window, message, wParam, lParam);
}
LRESULT WINAPI SlaveSendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageW(window, message, wParam, lParam);
}
BOOL WINAPI SlavePostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageA(window, message, wParam, lParam);
}
BOOL WINAPI SlavePostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageW(window, message, wParam, lParam);
}
LRESULT WINAPI SlaveSendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT flags, UINT timeout, PDWORD_PTR result)
{
    return SendMessageTimeoutA(window, message, wParam, lParam, flags, timeout, result);
}
LRESULT WINAPI SlaveSendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT flags, UINT timeout, PDWORD_PTR result)
{
    return SendMessageTimeoutW(window, message, wParam, lParam, flags, timeout, result);
}
BOOL WINAPI SlaveSendNotifyMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendNotifyMessageA(window, message, wParam, lParam);
}
BOOL WINAPI SlaveSendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendNotifyMessageW(window, message, wParam, lParam);
}

int LoadOwnString(HMODULE module, char *text, int size)
{
    return LoadStringA(module, SLAVE_STRING_ID, text, size);
}

INT_PTR CALLBACK OwnDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    (void)lParam;
    if (message == WM_INITDIALOG) {
        EndDialog(dialog, SLAVE_DIALOG_RESULT);
        return TRUE;
    }
    return FALSE;
}

INT_PTR OpenOwnDialog(HMODULE module)
{
    return DialogBoxParamA(module, MAKEINTRESOURCEA(SLAVE_DIALOG_ID), nullptr, OwnDialogProc, 0);
}

const SlaveSystem gSystem = {
    SlaveGetModuleHandleA, SlaveGetModuleHandleW, SlaveGetModuleHandleExA, SlaveGetModuleHandleExW,
    SlaveLoadLibraryA, SlaveLoadLibraryW, SlaveLoadLibraryExA, SlaveLoadLibraryExW,
    SlaveFreeLibrary, SlaveGetModuleFileNameA, SlaveGetModuleFileNameW,
    SlaveSendMessageA, SlaveSendMessageW, SlavePostMessageA, SlavePostMessageW,
    SlaveSendMessageTimeoutA, SlaveSendMessageTimeoutW, SlaveSendNotifyMessageA,
    SlaveSendNotifyMessageW, LoadOwnString, OpenOwnDialog,
};

} // namespace

extern "C" __declspec(dllexport) const SlaveSystem *GetSlaveSystem()
{
    return &gSystem;
}

extern "C" __declspec(dllexport) ExportScript *GetExportScript()
{
    return &gExports;
}

namespace {

// The counterpart of RecordCall for the exports, with the scripted result read in the same step.
// There are no hooks here, so the answer must be in gExports.results before the call comes.
intptr_t RecordExport(ExportCall call, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0,
                      intptr_t a3 = 0, intptr_t a4 = 0)
{
    LONG index = InterlockedIncrement(&gExports.callCount) - 1;
    ExportCallRecord *record = index < MaxExportCalls ? &gExports.calls[index] : &gSpareExportRecord;
    record->call = call;
    record->args[0] = a0;
    record->args[1] = a1;
    record->args[2] = a2;
    record->args[3] = a3;
    record->args[4] = a4;
    record->threadId = GetCurrentThreadId();
    return gExports.results[static_cast<int>(call)];
}

// Copies as much of text as fits and always terminates it. The size counts characters, not bytes:
// with size 4, "Morvix" becomes "Mor" and the terminator, and with size 1 only the terminator is
// written. A null dest or a size of 0 writes nothing.
template <typename Char>
void CopyCut(Char *dest, size_t size, const Char *text)
{
    if (dest == nullptr || size == 0)
        return;
    size_t length = 0;
    while (length + 1 < size && text[length])
        length++;
    memcpy(dest, text, length * sizeof(Char));
    dest[length] = 0;
}

// Shared by the four open exports, which differ only in the ExportCall they record and in the type
// of the file name. A result of 0 or -1 counts as a failed open and leaves the format untouched.
// As results start at 0, every open fails until a test scripts a handle.
inline intptr_t Open(ExportCall call, const void *fn, int *size, int *bps, int *nch, int *srate)
{
    intptr_t result = RecordExport(call, Value(fn), Value(size), Value(bps), Value(nch), Value(srate));
    if (result != 0 && result != -1) {
        int *const format[4] = { size, bps, nch, srate };
        for (int i = 0; i < 4; i++) {
            if (format[i] != nullptr)
                *format[i] = gExports.openFormat[i];
        }
    }
    return result;
}

} // namespace

// The blocks below pass plain numbers because the preprocessor does not know the values of an
// enum. Each number must equal the place of its call in ExportCall: a mask of 0x220 has bits 5 and
// 9, so that slave exports only the narrow open and getData.
#define SLAVE_HAS(call) ((SLAVE_EXPORTS >> (call)) & 1)

#if SLAVE_HAS(0)
extern "C" __declspec(dllexport) int winampGetExtendedFileInfo(const char *fn, const char *field,
                                                               char *dest, size_t destlen)
{
    int result = (int)RecordExport(ExportCall::GetExtendedFileInfo, Value(fn), Value(field),
                                   Value(dest), (intptr_t)destlen);
    if (result != 0)
        CopyCut(dest, destlen, gExports.fileInfo);
    return result;
}
#endif

#if SLAVE_HAS(1)
extern "C" __declspec(dllexport) int winampGetExtendedFileInfoW(const wchar_t *fn, const char *field,
                                                                wchar_t *dest, size_t destlen)
{
    // Here destlen counts wide characters, as CopyCut takes its size in units of the text's own
    // type.
    int result = (int)RecordExport(ExportCall::GetExtendedFileInfoW, Value(fn), Value(field),
                                   Value(dest), (intptr_t)destlen);
    if (result != 0)
        CopyCut(dest, destlen, gExports.fileInfoW);
    return result;
}
#endif

#if SLAVE_HAS(2)
extern "C" __declspec(dllexport) int winampSetExtendedFileInfo(const char *fn, const char *field,
                                                               const char *value)
{
    return (int)RecordExport(ExportCall::SetExtendedFileInfo, Value(fn), Value(field), Value(value));
}
#endif

#if SLAVE_HAS(3)
extern "C" __declspec(dllexport) int winampSetExtendedFileInfoW(const wchar_t *fn, const char *field,
                                                                const wchar_t *value)
{
    return (int)RecordExport(ExportCall::SetExtendedFileInfoW, Value(fn), Value(field), Value(value));
}
#endif

#if SLAVE_HAS(4)
extern "C" __declspec(dllexport) int winampWriteExtendedFileInfo()
{
    return (int)RecordExport(ExportCall::WriteExtendedFileInfo);
}
#endif

#if SLAVE_HAS(5)
extern "C" __declspec(dllexport) intptr_t winampGetExtendedRead_open(const char *fn, int *size, int *bps,
                                                                     int *nch, int *srate)
{
    return Open(ExportCall::Open, fn, size, bps, nch, srate);
}
#endif

#if SLAVE_HAS(6)
extern "C" __declspec(dllexport) intptr_t winampGetExtendedRead_open_float(const char *fn, int *size,
                                                                           int *bps, int *nch,
                                                                           int *srate)
{
    return Open(ExportCall::OpenFloat, fn, size, bps, nch, srate);
}
#endif

#if SLAVE_HAS(7)
extern "C" __declspec(dllexport) intptr_t winampGetExtendedRead_openW(const wchar_t *fn, int *size,
                                                                      int *bps, int *nch, int *srate)
{
    return Open(ExportCall::OpenW, fn, size, bps, nch, srate);
}
#endif

#if SLAVE_HAS(8)
extern "C" __declspec(dllexport) intptr_t winampGetExtendedRead_openW_float(const wchar_t *fn, int *size,
                                                                            int *bps, int *nch,
                                                                            int *srate)
{
    return Open(ExportCall::OpenWFloat, fn, size, bps, nch, srate);
}
#endif

#if SLAVE_HAS(9)
extern "C" __declspec(dllexport) intptr_t winampGetExtendedRead_getData(intptr_t handle, char *dest,
                                                                        size_t len, int *killswitch)
{
    intptr_t result = RecordExport(ExportCall::GetData, handle, Value(dest), (intptr_t)len,
                                   Value(killswitch));
    // Handles 1 to 15 can have a result of their own, which may also be negative. Handle 0, larger
    // handles and entries left at 0 keep the common result from RecordExport.
    if (handle > 0 && handle < 16 && gExports.dataOfHandle[handle] != 0)
        result = gExports.dataOfHandle[handle];
    // A negative result must not get here, as it would turn into a huge size_t. With handle 3, len
    // 1024 and a result of 4096, dest gets 1024 bytes of value 3, yet 4096 is returned: the result
    // is never cut to len.
    if (result > 0 && dest != nullptr)
        memset(dest, (int)(handle & 0xFF), (size_t)result < len ? (size_t)result : len);
    return result;
}
#endif

#if SLAVE_HAS(10)
extern "C" __declspec(dllexport) int winampGetExtendedRead_setTime(intptr_t handle, int time_in_ms)
{
    return (int)RecordExport(ExportCall::SetTime, handle, time_in_ms);
}
#endif

#if SLAVE_HAS(11)
extern "C" __declspec(dllexport) void winampGetExtendedRead_close(intptr_t handle)
{
    RecordExport(ExportCall::Close, handle);
}
#endif

#if SLAVE_HAS(12)
extern "C" __declspec(dllexport) int winampUseUnifiedFileInfoDlg(const wchar_t *fn)
{
    return (int)RecordExport(ExportCall::UseUnifiedFileInfoDlg, Value(fn));
}
#endif

#if SLAVE_HAS(13)
extern "C" __declspec(dllexport) HWND winampAddUnifiedFileInfoPane(int n, const wchar_t *fn, HWND parent,
                                                                   wchar_t *name, size_t namelen)
{
    intptr_t result = RecordExport(ExportCall::AddUnifiedFileInfoPane, n, Value(fn), Value(parent),
                                   Value(name), (intptr_t)namelen);
    // No window is made: the scripted result is passed back as the handle, and the name is written
    // only when it is not 0.
    if (result != 0)
        CopyCut(name, namelen, gExports.paneName);
    return reinterpret_cast<HWND>(result);
}
#endif

#if SLAVE_HAS(14)
extern "C" __declspec(dllexport) int winampUninstallPlugin(HINSTANCE hdll, HWND parent, int param)
{
    return (int)RecordExport(ExportCall::UninstallPlugin, Value(hdll), Value(parent), param);
}
#endif
