// Where the log window stands, in screen pixels, and where it stands when
// the profile says nothing.  The log window owns it: it applies it when it
// is created and captures into it when it is destroyed; the settings fill
// it when they are loaded and write it when they are saved.
#pragma once

#include <windows.h>

struct LogWindowPlacementValues {
    int iShowCmd;
    int xMaxPosition;
    int yMaxPosition;
    int xNormalPosition;
    int yNormalPosition;
    int cxNormalPosition;
    int cyNormalPosition;
};

const int DefaultLogWindowWidth = 460;
const int DefaultLogWindowHeight = 310;

// The placement used when the profile holds none: a window of the default
// size, shown in its restored state and centred on a screen of the given
// size.  C++ division truncates toward zero, so a screen narrower than the
// window gives (399 - 460) / 2 = -30, not -31.
constexpr LogWindowPlacementValues DefaultLogWindowPlacement(int screenWidth, int screenHeight)
{
    return LogWindowPlacementValues{ SW_SHOWNORMAL,
                                     -1,
                                     -1,
                                     (screenWidth - DefaultLogWindowWidth) / 2,
                                     (screenHeight - DefaultLogWindowHeight) / 2,
                                     DefaultLogWindowWidth,
                                     DefaultLogWindowHeight };
}

// The placement in force.  Before any settings are loaded it is the
// default for a screen of the window's own size: the default size at the
// screen's top left corner.
extern LogWindowPlacementValues LogWindowPlacement;
