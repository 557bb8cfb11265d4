// Placeholder until settings persistence is written: the defaults.
#include "Settings.h"

#include "CallTable.h"
#include "LogSwitches.h"
#include "LogWindow.h"

ProfileSection *gProfile = nullptr;

void LoadSettings()
{
    for (int call = 0; call < CallCount; call++)
        SetSwitch(CallId(call), CallTable[call].defaultOn);
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    LogWindowPlacement = { 1, -1, -1, (width - 460) / 2, (height - 310) / 2, 460, 310 };
}

void SaveSettings() {}
