// Works a popup menu of this program the way a user does, from a watcher
// thread while the window's thread is inside the menu: finds the open menu
// windows (class "#32768"), moves the highlight with the keys and chooses
// or dismisses.  Used on the log window's settings menu.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace testhost {

const UINT MenuGetHmenu = 0x01E1;   // MN_GETHMENU

// The visible popup menu windows of this program: one for the menu and one
// for each open submenu.
std::vector<HWND> OpenMenuWindows();

// Waits for a condition that another thread brings about; gives up after
// about ten seconds, so a broken menu fails a test instead of hanging it.
bool WaitFor(const std::function<bool()> &condition);

void PostKey(HWND menuWindow, WPARAM key);

// Highlights the group's item in the root menu, opens its submenu and
// highlights the item at `position` there.
bool OpenGroupAndHighlight(HWND menuWindow, int group, int position);

// Right-clicks `window` with the cursor at `cursor` (the message carries
// `messagePoint`) while `script` works the open menu from a watcher
// thread; returns once the menu has closed: true when a menu opened and
// the script did what it set out to do.  A menu that another program
// closed meanwhile (it gives back no command) is opened again, up to five
// times; one the script leaves open is ended.
bool RightClick(HWND window, POINT cursor, POINT messagePoint,
                const std::function<bool(HWND menuWindow)> &script);

// Chooses the item at `position` of the group's submenu with the keys.
bool ChooseMenuItem(HWND window, POINT cursor, int group, int position);

// Chooses the item of the root menu with the caption, with the keys.
bool ChooseRootItem(HWND window, POINT cursor, const char *caption);

} // namespace testhost
