// A picture of a window as it stands on the screen, frame and caption
// included, saved as a PNG file.
#pragma once

#include <windows.h>

#include <string>

// False when the window cannot be drawn or the file cannot be written.
bool SaveWindowPicture(HWND window, const std::string &path);
