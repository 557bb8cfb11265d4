// Loading and saving of the switches and the log window's placement, in
// the plug-in's section of "plugin.ini".
#pragma once

class ProfileSection;

// The one profile section, created by the plug-in entry; null before.
extern ProfileSection *gProfile;

void LoadSettings();
void SaveSettings();
