// Loading and saving of the switches and the log window's placement, in
// the plug-in's section of "plugin.ini".
//
// The order of one run, which the placement depends on:
//   1. load: the plug-in entry opens the profile and loads every setting
//      (OpenAndLoadSettings) before it looks for the slave, so that the
//      switches are in force for the first relayed call; it loads even
//      when no slave is found;
//   2. window: the entry then creates the log window at the placement just
//      loaded, and the window captures its placement when it is destroyed,
//      in Quit;
//   3. save: Quit saves (SaveSettings) as its last step, after the window
//      is gone, so the file gets the placement just captured.
// The file is read at no other time and written at no other time.
#pragma once

#include "LogWindowPlacement.h"

#include <windows.h>

#include <cstddef>

class ProfileSection;

// The one profile section, opened by OpenAndLoadSettings; null before it,
// and when the plug-in's folder could not be told.
extern ProfileSection *gProfile;

// The key "LogFile" of the plug-in's section, as the user wrote it: the
// log file's path, absolute or relative to the plug-in's folder; empty
// for none.  Read with the other settings, never written.
const int LogFileSettingSize = 2 * MAX_PATH;
extern wchar_t gLogFileSetting[LogFileSettingSize];

// Opens the section "Morvix, <ownName>" of "plugin.ini" in the plug-in's
// folder, the first folderLength characters of modulePath (ending in its
// backslash), and loads the settings from it.  Without a folder the
// profile would land in the Windows folder, and a folder too long for the
// file name cannot hold it: in both cases, and when the profile object
// cannot be made, the plug-in runs on the defaults with no profile.
void OpenAndLoadSettings(const wchar_t *modulePath, size_t folderLength, const wchar_t *ownName);

// Lets go of the profile section: for a new run of the entry, and when the
// plug-in is unloaded.
void CloseSettings();

void LoadSettings();
void SaveSettings();
// The defaults of every setting, for a plug-in that has no profile to
// read (one whose folder could not be told).
void LoadDefaultSettings();
