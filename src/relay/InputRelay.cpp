// The Input relay: the functions the player calls as the input plug-in's
// own.  Each forwards to the slave's function in the same slot with the
// same arguments and returns the slave's result unchanged, writing the
// call's record around the forward while its switch is on.
//
// A slave whose module leaves a function slot null is not called through
// it: the relay writes the record as usual, with a line that says the slot
// is empty, and the call returns 0.  The entry names each empty slot once.
#include "RelayState.h"

#include "CallNesting.h"
#include "CallRecord.h"
#include "FaultLines.h"
#include "LineSink.h"
#include "LogWindow.h"
#include "Settings.h"

#include <cstdio>

bool MainWindowHandedOver = false;

// Whether the slave's slot holds a function.  An empty one is not called
// (the slave alone would have crashed the player there), and the record
// says so.  After Quit the stand-in's slots are empty too; those are no
// slave's and say nothing.
// `open`: the call's record goes on after the forward (its form's, for
// InitWithResult).
static bool Filled(const void *slot, CallId call, bool open)
{
    if (slot)
        return true;
    if (SlaveInstance && RecordOn(call)) {
        RecordLines lines;
        StartRecordLines(&lines);
        if (open) {
            AddRecordLine(&lines, "   (empty in the slave's record: not called)");
        } else {
            char line[128];
            snprintf(line, sizeof line, "Input::%s is empty in the slave's record: not called",
                     CallTable[call].name);
            AddRecordLine(&lines, line);
            AddRecordLine(&lines, " ");
        }
        HandOverRecordLines(&lines);
    }
    return false;
}

template <typename Function>
static bool Filled(Function slot, CallId call, bool open)
{
    return Filled((const void *)slot, call, open);
}

template <typename Function>
static bool Filled(Function slot, CallId call)
{
    return Filled((const void *)slot, call, RecordEndsAfterForward(CallTable[call]));
}

void NameEmptySlots(const In_Module *slave)
{
    const struct {
        CallId call;
        const void *function;
    } slots[] = {
        { InputConfig, (const void *)slave->Config }, { InputAbout, (const void *)slave->About },
        { InputInit, (const void *)slave->Init }, { InputQuit, (const void *)slave->Quit },
        { InputGetFileInfo, (const void *)slave->GetFileInfo }, { InputInfoBox, (const void *)slave->InfoBox },
        { InputIsOurFile, (const void *)slave->IsOurFile }, { InputPlay, (const void *)slave->Play },
        { InputPause, (const void *)slave->Pause }, { InputUnPause, (const void *)slave->UnPause },
        { InputIsPaused, (const void *)slave->IsPaused }, { InputStop, (const void *)slave->Stop },
        { InputGetLength, (const void *)slave->GetLength },
        { InputGetOutputTime, (const void *)slave->GetOutputTime },
        { InputSetOutputTime, (const void *)slave->SetOutputTime },
        { InputSetVolume, (const void *)slave->SetVolume }, { InputSetPan, (const void *)slave->SetPan },
        { InputEQSet, (const void *)slave->EQSet },
    };
    for (const auto &slot : slots) {
        if (slot.function)
            continue;
        char line[128];
        snprintf(line, sizeof line, "Input::%s is empty in the slave's record", CallTable[slot.call].name);
        AddLogLine(line);
    }
}

void HandOverMainWindow()
{
    if (!MainWindowHandedOver && RelayInModule.hMainWindow) {
        MainWindowHandedOver = true;
        SlaveModule->hMainWindow = RelayInModule.hMainWindow;
    }
}

// is_seekable follows the slave, and so do the flags of UsesOutputPlug
// that the slave sets while it plays (FollowSlaveOutputFlags).
static void CopySlaveFlags()
{
    RelayInModule.is_seekable = SlaveModule->is_seekable;
    FollowSlaveOutputFlags();
}

// What both forms of Init do before the slave's own: the bits of
// UsesOutputPlug that the player changed since the entry (it clears those
// it reads while playing) reach the slave's module, and so does the
// player's service in a module that has the slot.
static void PrepareSlaveInit()
{
    int changed = RelayInModule.UsesOutputPlug ^ gUsesOutputPlugAtEntry;
    SlaveModule->UsesOutputPlug =
        (SlaveModule->UsesOutputPlug & ~changed) | (RelayInModule.UsesOutputPlug & changed);
    if (InitHasResult(SlaveModule->version))
        SlaveModule->service = RelayInModule.service;
}

// And after it.  The slave's own Init ran with the callback slots the
// player left in its module; from now on its callbacks pass through the
// Core relay.
static void FinishSlaveInit()
{
    gSlaveStarted = true;
    InstallCoreRelay(SlaveModule);
    RelayInModule.description = SlaveModule->description;
    RelayInModule.FileExtensions = SlaveModule->FileExtensions;
    RelayInModule.is_seekable = SlaveModule->is_seekable;
    RelayInModule.UsesOutputPlug = SlaveModule->UsesOutputPlug;
}

// The end of a run, at Quit or at a failed Init.  From here on the
// stand-in answers in the slave's place: a player that calls again, or
// Quits twice, reaches nothing that is unloaded.
static void EndRun()
{
    gSlaveStarted = false;
    ReleaseSlave();
    RemoveFaultLines();
    DestroyLogWindow();
}

namespace Input {

void Config(HWND hwndParent)
{
    HandOverMainWindow();
    bool entered = LogCallStart<InputConfig>(hwndParent);
    if (Filled(SlaveModule->Config, InputConfig))
        SlaveModule->Config(hwndParent);
    LogCallReturned<InputConfig>(entered);
    RelayInModule.FileExtensions = SlaveModule->FileExtensions;
}

void About(HWND hwndParent)
{
    HandOverMainWindow();
    bool entered = LogCallStart<InputAbout>(hwndParent);
    if (Filled(SlaveModule->About, InputAbout))
        SlaveModule->About(hwndParent);
    LogCallReturned<InputAbout>(entered);
}

// Init and Play hand the window over too: a player fills it in before
// Init, and the slave asks it for the player's version and settings there,
// and posts the end of a track to it while it plays.
void Init()
{
    HandOverMainWindow();
    bool entered = LogCallStart<InputInit>();
    PrepareSlaveInit();
    if (Filled(SlaveModule->Init, InputInit))
        SlaveModule->Init();
    LogCallReturned<InputInit>(entered);
    FinishSlaveInit();
}

// The Init of a module with the Init-result bits.  A failure ends the run
// as Quit does, but without the slave's Quit, which the player does not
// call either (it unloads the plug-in), and nothing is saved, as after a
// failed entry.
int InitWithResult()
{
    HandOverMainWindow();
    LogCallStart<InputInitWithResult>();
    PrepareSlaveInit();
    int result = Filled(SlaveModule->InitWithResult, InputInit, true)
        ? SlaveModule->InitWithResult() : 0;
    FinishSlaveInit();
    LogCallEnd<InputInitWithResult>(result);
    if (result != 0)
        EndRun();
    return result;
}

void Quit()
{
    bool entered = LogCallStart<InputQuit>();
    if (Filled(SlaveModule->Quit, InputQuit))
        SlaveModule->Quit();
    LogCallReturned<InputQuit>(entered);
    EndRun();
    SaveSettings();
}

void GetFileInfo(char *file, char *title, int *length_in_ms)
{
    LogCallStart<InputGetFileInfo>(file);
    if (Filled(SlaveModule->GetFileInfo, InputGetFileInfo))
        SlaveModule->GetFileInfo(file, title, length_in_ms);
    CopySlaveFlags();
    LogCallEnd<InputGetFileInfo>(NoResult, title, length_in_ms);
}

int InfoBox(char *file, HWND hwndParent)
{
    LogCallStart<InputInfoBox>(file);
    int result = Filled(SlaveModule->InfoBox, InputInfoBox)
        ? SlaveModule->InfoBox(file, hwndParent) : 0;
    LogCallEnd<InputInfoBox>(result);
    return result;
}

int IsOurFile(char *fn)
{
    HandOverMainWindow();
    CopySlaveFlags();
    LogCallStart<InputIsOurFile>(fn);
    int result = Filled(SlaveModule->IsOurFile, InputIsOurFile) ? SlaveModule->IsOurFile(fn) : 0;
    LogCallEnd<InputIsOurFile>(result);
    return result;
}

int Play(char *fn)
{
    HandOverMainWindow();
    SyncOutputModule();
    LogCallStart<InputPlay>(fn);
    int result = Filled(SlaveModule->Play, InputPlay) ? SlaveModule->Play(fn) : 0;
    CopySlaveFlags();
    LogCallEnd<InputPlay>(result);
    return result;
}

// The same four calls of the Unicode module: the wide texts pass on
// untouched and show as themselves.

void GetFileInfo(const wchar_t *file, wchar_t *title, int *length_in_ms)
{
    LogCallStart<InputGetFileInfoUnicode>(file);
    if (Filled(SlaveModule->GetFileInfoW, InputGetFileInfo))
        SlaveModule->GetFileInfoW(file, title, length_in_ms);
    CopySlaveFlags();
    LogCallEnd<InputGetFileInfoUnicode>(NoResult, title, length_in_ms);
}

int InfoBox(const wchar_t *file, HWND hwndParent)
{
    LogCallStart<InputInfoBoxUnicode>(file);
    int result = Filled(SlaveModule->InfoBoxW, InputInfoBox)
        ? SlaveModule->InfoBoxW(file, hwndParent) : 0;
    LogCallEnd<InputInfoBoxUnicode>(result);
    return result;
}

int IsOurFile(const wchar_t *fn)
{
    HandOverMainWindow();
    CopySlaveFlags();
    LogCallStart<InputIsOurFileUnicode>(fn);
    int result = Filled(SlaveModule->IsOurFileW, InputIsOurFile) ? SlaveModule->IsOurFileW(fn) : 0;
    LogCallEnd<InputIsOurFileUnicode>(result);
    return result;
}

int Play(const wchar_t *fn)
{
    HandOverMainWindow();
    SyncOutputModule();
    LogCallStart<InputPlayUnicode>(fn);
    int result = Filled(SlaveModule->PlayW, InputPlay) ? SlaveModule->PlayW(fn) : 0;
    CopySlaveFlags();
    LogCallEnd<InputPlayUnicode>(result);
    return result;
}

void Pause()
{
    bool entered = LogCallStart<InputPause>();
    if (Filled(SlaveModule->Pause, InputPause))
        SlaveModule->Pause();
    LogCallReturned<InputPause>(entered);
}

void UnPause()
{
    bool entered = LogCallStart<InputUnPause>();
    if (Filled(SlaveModule->UnPause, InputUnPause))
        SlaveModule->UnPause();
    LogCallReturned<InputUnPause>(entered);
}

int IsPaused()
{
    LogCallStart<InputIsPaused>();
    int result = Filled(SlaveModule->IsPaused, InputIsPaused) ? SlaveModule->IsPaused() : 0;
    LogCallEnd<InputIsPaused>(result);
    return result;
}

void Stop()
{
    bool entered = LogCallStart<InputStop>();
    if (Filled(SlaveModule->Stop, InputStop))
        SlaveModule->Stop();
    LogCallReturned<InputStop>(entered);
}

int GetLength()
{
    LogCallStart<InputGetLength>();
    int result = Filled(SlaveModule->GetLength, InputGetLength) ? SlaveModule->GetLength() : 0;
    CopySlaveFlags();
    LogCallEnd<InputGetLength>(result);
    return result;
}

int GetOutputTime()
{
    LogCallStart<InputGetOutputTime>();
    int result = Filled(SlaveModule->GetOutputTime, InputGetOutputTime)
        ? SlaveModule->GetOutputTime() : 0;
    CopySlaveFlags();
    LogCallEnd<InputGetOutputTime>(result);
    return result;
}

void SetOutputTime(int time_in_ms)
{
    bool entered = LogCallStart<InputSetOutputTime>(time_in_ms);
    if (Filled(SlaveModule->SetOutputTime, InputSetOutputTime))
        SlaveModule->SetOutputTime(time_in_ms);
    LogCallReturned<InputSetOutputTime>(entered);
    CopySlaveFlags();
}

void SetVolume(int volume)
{
    SyncOutputModule();
    bool entered = LogCallStart<InputSetVolume>(volume);
    if (Filled(SlaveModule->SetVolume, InputSetVolume))
        SlaveModule->SetVolume(volume);
    LogCallReturned<InputSetVolume>(entered);
    CopySlaveFlags();
}

void SetPan(int pan)
{
    SyncOutputModule();
    bool entered = LogCallStart<InputSetPan>(pan);
    if (Filled(SlaveModule->SetPan, InputSetPan))
        SlaveModule->SetPan(pan);
    LogCallReturned<InputSetPan>(entered);
    CopySlaveFlags();
}

void EQSet(int on, char data[10], int preamp)
{
    HandOverMainWindow();
    bool entered = LogCallStart<InputEQSet>(on, data, preamp);
    if (Filled(SlaveModule->EQSet, InputEQSet))
        SlaveModule->EQSet(on, data, preamp);
    LogCallReturned<InputEQSet>(entered);
    CopySlaveFlags();
}

} // namespace Input

void TakeModuleForm(int version)
{
    RelayInModule.version = version;
    if (HasUnicodeTexts(version)) {
        RelayInModule.GetFileInfoW = Input::GetFileInfo;
        RelayInModule.InfoBoxW = Input::InfoBox;
        RelayInModule.IsOurFileW = Input::IsOurFile;
        RelayInModule.PlayW = Input::Play;
    }
    if (InitHasResult(version))
        RelayInModule.InitWithResult = Input::InitWithResult;
}

In_Module RelayInModule = {
    IN_MODULE_VERSION,
    nullptr,            // description: the slave's
    nullptr,            // hMainWindow: the player's
    nullptr,            // hDllInstance: set by the entry
    nullptr,            // FileExtensions: the slave's
    1,                  // is_seekable
    1,                  // UsesOutputPlug
    Input::Config, Input::About, Input::Init, Input::Quit, Input::GetFileInfo,
    Input::InfoBox, Input::IsOurFile, Input::Play, Input::Pause, Input::UnPause,
    Input::IsPaused, Input::Stop, Input::GetLength, Input::GetOutputTime,
    Input::SetOutputTime, Input::SetVolume, Input::SetPan,
    // The player's callbacks, filled by the player.
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    Input::EQSet,
    nullptr,            // SetInfo: the player's
    nullptr,            // outMod: the player's current output plug-in
    nullptr,            // service: the player's, in a module with the Init-result bits
};
