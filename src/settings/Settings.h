// Loading and saving of the switches and the log window's placement, in
// the plug-in's section of "plugin.ini".
#pragma once

#include "LogWindow.h"

class ProfileSection;

// The one profile section, created by the plug-in entry; null before.
extern ProfileSection *gProfile;

// The key "LogFile" of the plug-in's section, as the user wrote it: the
// log file's path, absolute or relative to the plug-in's folder; empty
// for none.  Read with the other settings, never written.
const int LogFileSettingSize = 2 * MAX_PATH;
extern char LogFileSetting[LogFileSettingSize];

void LoadSettings();
void SaveSettings();
// The defaults of every setting, for a plug-in that has no profile to
// read (one whose folder could not be told).
void LoadDefaultSettings();

// The placement used when the profile holds none: a 460 x 310 window
// centred on a screen of the given size.
LogWindowPlacementValues DefaultLogWindowPlacement(int screenWidth, int screenHeight);
