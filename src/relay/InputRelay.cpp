// The Input relay: the functions the player calls as the input plug-in's
// own.  Each forwards to the slave's function in the same slot with the
// same arguments and returns the slave's result unchanged, writing the
// call's record around the forward while its switch is on.
//
// A slave whose module leaves a function slot null is not called through
// it: the relay writes the record as usual and the call returns 0.
#include "RelayState.h"

#include "CallRecord.h"
#include "FaultLines.h"
#include "LogWindow.h"
#include "Settings.h"

bool MainWindowHandedOver = false;

void HandOverMainWindow()
{
    if (!MainWindowHandedOver && RelayInModule.hMainWindow) {
        MainWindowHandedOver = true;
        SlaveModule->hMainWindow = RelayInModule.hMainWindow;
    }
}

static void CopySeekable()
{
    RelayInModule.is_seekable = SlaveModule->is_seekable;
}

namespace Input {

void Config(HWND hwndParent)
{
    HandOverMainWindow();
    LogCallStart<InputConfig>(hwndParent);
    if (SlaveModule->Config)
        SlaveModule->Config(hwndParent);
    RelayInModule.FileExtensions = SlaveModule->FileExtensions;
}

void About(HWND hwndParent)
{
    HandOverMainWindow();
    LogCallStart<InputAbout>(hwndParent);
    if (SlaveModule->About)
        SlaveModule->About(hwndParent);
}

void Init()
{
    LogCallStart<InputInit>();
    if (SlaveModule->Init)
        SlaveModule->Init();
    gSlaveStarted = true;
    // The slave's own Init runs with the callback slots the player left in
    // its module; from now on its callbacks pass through the Core relay.
    InstallCoreRelay(SlaveModule);
    RelayInModule.description = SlaveModule->description;
    RelayInModule.FileExtensions = SlaveModule->FileExtensions;
    RelayInModule.is_seekable = SlaveModule->is_seekable;
    RelayInModule.UsesOutputPlug = SlaveModule->UsesOutputPlug;
}

void Quit()
{
    LogCallStart<InputQuit>();
    if (SlaveModule->Quit)
        SlaveModule->Quit();
    gSlaveStarted = false;
    // From here on the stand-in answers in the slave's place: a player
    // that calls again, or Quits twice, reaches nothing that is unloaded.
    ReleaseSlave();
    RemoveFaultLines();
    DestroyLogWindow();
    SaveSettings();
}

void GetFileInfo(char *file, char *title, int *length_in_ms)
{
    LogCallStart<InputGetFileInfo>(file);
    if (SlaveModule->GetFileInfo)
        SlaveModule->GetFileInfo(file, title, length_in_ms);
    CopySeekable();
    LogCallEnd<InputGetFileInfo>(NoResult, title, length_in_ms);
}

int InfoBox(char *file, HWND hwndParent)
{
    LogCallStart<InputInfoBox>(file);
    int result = SlaveModule->InfoBox ? SlaveModule->InfoBox(file, hwndParent) : 0;
    LogCallEnd<InputInfoBox>(result);
    return result;
}

int IsOurFile(char *fn)
{
    HandOverMainWindow();
    CopySeekable();
    LogCallStart<InputIsOurFile>(fn);
    int result = SlaveModule->IsOurFile ? SlaveModule->IsOurFile(fn) : 0;
    LogCallEnd<InputIsOurFile>(result);
    return result;
}

int Play(char *fn)
{
    SyncOutputModule();
    LogCallStart<InputPlay>(fn);
    int result = SlaveModule->Play ? SlaveModule->Play(fn) : 0;
    CopySeekable();
    LogCallEnd<InputPlay>(result);
    return result;
}

void Pause()
{
    LogCallStart<InputPause>();
    if (SlaveModule->Pause)
        SlaveModule->Pause();
}

void UnPause()
{
    LogCallStart<InputUnPause>();
    if (SlaveModule->UnPause)
        SlaveModule->UnPause();
}

int IsPaused()
{
    LogCallStart<InputIsPaused>();
    int result = SlaveModule->IsPaused ? SlaveModule->IsPaused() : 0;
    LogCallEnd<InputIsPaused>(result);
    return result;
}

void Stop()
{
    LogCallStart<InputStop>();
    if (SlaveModule->Stop)
        SlaveModule->Stop();
}

int GetLength()
{
    LogCallStart<InputGetLength>();
    int result = SlaveModule->GetLength ? SlaveModule->GetLength() : 0;
    CopySeekable();
    LogCallEnd<InputGetLength>(result);
    return result;
}

int GetOutputTime()
{
    LogCallStart<InputGetOutputTime>();
    int result = SlaveModule->GetOutputTime ? SlaveModule->GetOutputTime() : 0;
    CopySeekable();
    LogCallEnd<InputGetOutputTime>(result);
    return result;
}

void SetOutputTime(int time_in_ms)
{
    LogCallStart<InputSetOutputTime>(time_in_ms);
    if (SlaveModule->SetOutputTime)
        SlaveModule->SetOutputTime(time_in_ms);
    CopySeekable();
}

void SetVolume(int volume)
{
    SyncOutputModule();
    LogCallStart<InputSetVolume>(volume);
    if (SlaveModule->SetVolume)
        SlaveModule->SetVolume(volume);
    CopySeekable();
}

void SetPan(int pan)
{
    SyncOutputModule();
    LogCallStart<InputSetPan>(pan);
    if (SlaveModule->SetPan)
        SlaveModule->SetPan(pan);
    CopySeekable();
}

void EQSet(int on, char data[10], int preamp)
{
    HandOverMainWindow();
    LogCallStart<InputEQSet>(on, data, preamp);
    if (SlaveModule->EQSet)
        SlaveModule->EQSet(on, data, preamp);
    CopySeekable();
}

} // namespace Input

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
};
