#pragma once

#include <windows.h>

// Puts the selected lines of a list box on the clipboard as Unicode text,
// one line per row, in list order.
void CopySelectedLines(HWND listBox);
