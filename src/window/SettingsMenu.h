// The settings menu: a popup on a right click in the log window, one
// submenu per group and one checked item per call switch; then, at the
// root behind a separator, the two switches of the line's prefix, "Show
// nesting" and the log's own commands.
#pragma once

#include <windows.h>

extern HMENU SettingsMenu;
extern HMENU InputMenu;
extern HMENU CoreMenu;
extern HMENU OutputMenu;
extern HMENU ExportMenu;
extern HMENU MessageMenu;

// The commands of the log's own items; the prefix switches' are in
// LinePrefix.h.  Far above the calls' commands, which later groups extend.
const int FindCommand = 103;
const int SaveLogCommand = 104;
const int ClearLogCommand = 105;
const int PauseCommand = 106;
const int FilterCommand = 107;

void BuildSettingsMenu();
// Shows the menu at the cursor, owned by the log window.  A call's switch
// or a prefix switch chosen is flipped with its check mark here; the
// command chosen comes back (0 when the menu was dismissed), for the
// window to do what the log's own items and the prefix switches ask of it.
int ShowSettingsMenu();
void DestroySettingsMenu();
// The check mark of "Pause", which the window sets as it pauses and
// resumes (by the menu, the Pause key or End).
void CheckPauseItem(bool paused);
