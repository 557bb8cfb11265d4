// A small stand-in for the player: it puts a copy of the built plug-in
// and of a slave into a fresh folder, loads the plug-in by its full path,
// takes its module from winampGetInModule2, fills the player's slots of
// the module (its main window, the fake callbacks, the fake output
// plug-in), calls Init first and Quit last, and reads the plug-in's log
// window back.
//
// The binaries are taken from the folder of the running program, where
// the build puts the plug-in (in_morvix.dll) and the test slaves.  Only
// one host should be loaded at a time, as the fakes are one per process.
#pragma once

#include "FakePlayer.h"
#include "LogReader.h"
#include "PlayerModules.h"

#include <windows.h>

#include <string>
#include <vector>

namespace testhost {

class PluginHost {
public:
    // Copies the plug-in into a new folder as pluginName and, unless
    // slaveBinary is empty, the slave binary beside it as "slave_" +
    // pluginName.  Nothing is loaded yet; the fakes are reset.  The
    // plug-in is the built relay unless pluginBinary names another built
    // plug-in (to play a slave without the relay, for comparison).
    // Names are UTF-8; `folderName`, when not empty, is a folder made
    // inside the fresh one, where the copies go (a Plugins folder named
    // in another script, say).
    explicit PluginHost(std::string pluginName = "in_test.dll",
                        std::string slaveBinary = "slave_script.dll",
                        std::string pluginBinary = "in_morvix.dll", std::string folderName = "");
    // Quits the plug-in if it was loaded and has not quit, unloads it and
    // removes the folder.
    ~PluginHost();
    PluginHost(const PluginHost &) = delete;
    PluginHost &operator=(const PluginHost &) = delete;

    // Empty when the folder and the copies were made; else what failed.
    const std::string &SetupError() const { return setupError_; }

    const std::string &Folder() const { return folder_; }   // UTF-8, ends in a backslash
    const std::string &PluginName() const { return pluginName_; }
    std::string PluginPath() const { return folder_ + pluginName_; }
    std::string SlavePath() const { return folder_ + "slave_" + pluginName_; }

    // Loads the plug-in and calls its winampGetInModule2: the module, or
    // null when the plug-in (or its entry) refused.
    In_Module *Load();
    // Fills the player's slots of the module: hMainWindow, the twelve
    // callbacks and outMod, and for a module with the Init-result bits
    // `service` (ServiceGiven).
    void Connect();
    // Calls the module's Init, as its version says: 0 for a module whose
    // Init has no result, else Init's result.  A player unloads a plug-in
    // whose Init failed, without Quit (Unload).
    int Init();
    // Load, Connect and Init; false when Load returned null.
    bool Start();
    // Calls the module's Quit once; later calls do nothing.
    void Quit();
    // Unloads the plug-in as it stands, without Quit (a player that
    // misbehaves, or one whose Quit ran on another thread); the module is
    // forgotten.
    void Unload();

    In_Module *Module() const { return module_; }
    HMODULE PluginModule() const { return plugin_; }
    HWND MainWindow() const { return mainWindow_; }
    // What Connect puts into `service`.
    void *ServiceGiven() const;
    Out_Module *OutModule() const { return Fakes().OutModule(); }

    // The loaded slave, found without taking a reference to it: null when
    // it is not loaded.
    HMODULE SlaveModule() const;
    // An export of the loaded slave, or null.
    FARPROC SlaveExport(const char *name) const;

    // The plug-in's log window: the top-level list box of this process
    // whose caption is the plug-in's file name.
    HWND LogWindow() const;
    // Every item of the log window (blank last item included), exactly as
    // it stands; empty when there is no window.  Pumps messages first, and
    // has the window bring in every line written so far.
    std::vector<std::string> LogItems() const;
    // The log lines without their time prefix: the items without the
    // blank last one (kept when it is not blank).  Pumps messages first.
    std::vector<std::string> LogLines() const;

private:
    std::string setupError_;
    std::string folder_;
    std::string freshFolder_;
    std::string pluginName_;
    HMODULE plugin_ = nullptr;
    In_Module *module_ = nullptr;
    HWND mainWindow_ = nullptr;
    bool quit_ = false;
};

// The folder of the running program, ending in a backslash.
std::string ProgramFolder();

} // namespace testhost
