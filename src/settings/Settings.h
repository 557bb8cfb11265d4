// Loading and saving of the switches and the log window's placement, in
// the plug-in's section of "plugin.ini".
#pragma once

#include "LogWindow.h"

class ProfileSection;

// The one profile section, created by the plug-in entry; null before.
extern ProfileSection *gProfile;

void LoadSettings();
void SaveSettings();
// The defaults of every setting, for a plug-in that has no profile to
// read (one whose folder could not be told).
void LoadDefaultSettings();

// The placement used when the profile holds none: a 460 x 310 window
// centred on a screen of the given size.
LogWindowPlacementValues DefaultLogWindowPlacement(int screenWidth, int screenHeight);
