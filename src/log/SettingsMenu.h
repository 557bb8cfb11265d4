// The settings menu: a popup on a right click in the log window, one
// submenu per group and one checked item per call switch.
#pragma once

#include <windows.h>

extern HMENU SettingsMenu;
extern HMENU InputMenu;
extern HMENU CoreMenu;
extern HMENU OutputMenu;
extern HMENU ExportMenu;

void BuildSettingsMenu();
void ShowSettingsMenu();
void DestroySettingsMenu();
