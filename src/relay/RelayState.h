// The relay's module-level state, one set per loaded copy of the plug-in,
// and the functions through which the entry and the three relay groups
// meet.
#pragma once

#include "WinampRecords.h"

#include <atomic>

// The record handed to the player in the slave's place.
extern In_Module RelayInModule;
// The output plug-in the slave plays through.
extern Out_Module RelayOutModule;

// The slave's own record, as its winampGetInModule2 returned it.
extern In_Module *SlaveModule;
extern HMODULE SlaveInstance;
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

// Copies the player's main window into the slave's record, once.
void HandOverMainWindow();
// Takes the player's current output plug-in from RelayInModule.outMod.
void SyncOutputModule();
// Puts the twelve Core relay functions into a slave's callback slots.
void InstallCoreRelay(In_Module *slave);
