// What the reader does in the log window (ReaderInput.cpp): the window's
// procedure hands it the reader's keys, mouse messages and the settings
// menu.  Window's thread.
#pragma once

#include "ReaderPlace.h"

#include <windows.h>

// True while the settings menu is open from the window.
extern bool SettingsMenuOpen;

// A message of the reader's passed to the list box, then what it did to
// the reader's place noted and the caption brought up to date.
LRESULT PassReaderAction(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         ReaderAction action);
// A click, a double click, a wheel step or the scroll bar: acts on the
// line the screen showed under the pointer, whatever lines came in
// since the screen was painted.
LRESULT OnReaderMouse(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_KEYDOWN.
LRESULT OnKeyDown(HWND window, WPARAM key, LPARAM lParam);
// WM_CONTEXTMENU: the settings menu, and the command chosen in it.
void OnContextMenu(HWND window);
