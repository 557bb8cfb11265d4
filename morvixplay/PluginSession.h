// The plug-in as the player holds it: loaded by its path, its module taken
// from its entry and checked as the player checks it, the player's slots
// filled (the hidden main window, the callbacks, the output, the service
// for a module that has the slot), Init called; at the end Quit and the
// unload.  One plug-in a process, as the module holds plain C pointers.
#pragma once

#include "PlayerModules.h"

#include <windows.h>

#include <string>

// Loads the plug-in and calls its entry; false with the reason when the
// player would not take it.  The player's window is created first.
bool LoadPlugin(const std::wstring &path, std::string *why);
// Fills the player's slots and calls Init; false when Init reports a
// failure (the plug-in is then freed without Quit).
bool InitPlugin(std::string *why);
// Quit (when Init ran) and the unload; the window goes too.
void ClosePlugin();

// The plug-in's threads still running after its Quit returned.
int ThreadsAfterQuit();

In_Module *Plugin();
HMODULE PluginLibrary();
HWND PlayerWindow();

// One of the exports the player looks up by name after the entry, or null.
template <typename Function>
Function PluginExport(const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(PluginLibrary(), name)));
}

// A file name as a plain module takes it: in the ANSI code page, or the
// short form of an existing file whose name the code page cannot hold.
// `lost` says that neither could name it whole.
std::string AnsiName(const std::wstring &name, bool *lost);
