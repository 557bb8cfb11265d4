// Placeholder until the settings menu is written.
#include "SettingsMenu.h"

HMENU SettingsMenu = nullptr;
HMENU InputMenu = nullptr;
HMENU CoreMenu = nullptr;
HMENU OutputMenu = nullptr;

void BuildSettingsMenu() {}
void ShowSettingsMenu() {}
void DestroySettingsMenu() {}
