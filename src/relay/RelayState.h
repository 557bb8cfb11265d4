// The relay's module-level state, one set per loaded copy of the plug-in,
// and the functions through which the entry and the three relay groups
// meet.
#pragma once

#include "CallTable.h"
#include "PlayerModules.h"

#include <atomic>

// The module handed to the player in the slave's place.
extern In_Module RelayInModule;
// The output plug-in the slave plays through.
extern Out_Module RelayOutModule;

// The slave's own module, as its winampGetInModule2 returned it.
// When no slave is loaded (before the entry, after a refused slave, after
// Quit) SlaveModule points at a stand-in module whose function slots are
// all null and SlaveInstance is null.
extern In_Module *SlaveModule;
extern HMODULE SlaveInstance;
// True from the slave's Init to its Quit.
extern bool gSlaveStarted;
// This plug-in's own module handle.
extern HINSTANCE OwnInstance;

// The player's current output plug-in; written only by SyncOutputModule,
// on the main thread, and read by the output calls on any thread.
extern std::atomic<Out_Module *> HostOutModule;

extern bool MainWindowHandedOver;

// The plug-in entry: loads the slave and returns RelayInModule, or null.
In_Module *EnterPlugin();
// Releases what lives until the DLL is unloaded (the profile object).
void LeavePlugin();
// Frees the slave library and puts the stand-in in its place, with copies
// of the slave's description and file extensions, which RelayInModule then
// shows; does nothing when no slave is loaded.
void ReleaseSlave();

// RelayInModule takes the form of a module of this version (one the
// player accepts): its version, and the relay functions of that form in
// the slots whose type the form changes.
void TakeModuleForm(int version);
// UsesOutputPlug as the entry took it from the slave.
extern int gUsesOutputPlugAtEntry;

// The flags of UsesOutputPlug that the slave sets while it plays (bit 2:
// it applies the equaliser itself, bit 8: it has applied replay gain) go
// on to RelayInModule, where the player reads them: at every Core and
// Output call, before the call goes on, and wherever is_seekable is
// copied.  Two loads and a store, without a branch: on the audio path.
inline void FollowSlaveOutputFlags()
{
    RelayInModule.UsesOutputPlug = SlaveModule->UsesOutputPlug;
}

// Writes a line for each of the slave's input function slots that its
// record leaves empty ("Input::Init is empty in the slave's record").
void NameEmptySlots(const In_Module *slave);

// Copies the player's main window into the slave's module, once.
void HandOverMainWindow();
// Takes the player's current output plug-in from RelayInModule.outMod.
void SyncOutputModule();
// Back to no output plug-in, as at load: for an entry that starts afresh.
void ForgetOutputModule();
// Puts the twelve Core relay functions into a slave's callback slots.
void InstallCoreRelay(In_Module *slave);

// The slave's functions of the Export group, by their index in the group;
// null where the slave has none and whenever no slave is loaded.  Written
// on the main thread by the entry and Quit, read by the Export relays on
// any thread.
extern std::atomic<void *> gSlaveExports[ExportCount];

// Takes the slave's exports of the Export group as the functions its
// relays forward to, and lists in the plug-in's export directory exactly
// the names the slave has; with a null slave, none.
void TakeSlaveExports(HMODULE slave);
// No function to forward to, and every name listed again, as at load.
void ForgetSlaveExports();
