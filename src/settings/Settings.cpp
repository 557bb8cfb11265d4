// The 48 settings in their profile order: the 41 switches as the call
// table lists them, then the seven placement values.  Load and save walk
// the same order, which is also the order of the lines in a new file.
#include "Settings.h"

#include "CallTable.h"
#include "LogSwitches.h"
#include "ProfileSection.h"

ProfileSection *gProfile = nullptr;
char LogFileSetting[LogFileSettingSize];

const int DefaultWidth = 460;
const int DefaultHeight = 310;

struct PlacementKey {
    const char *key;
    int LogWindowPlacementValues::*value;
};

static const PlacementKey PlacementKeys[] = {
    { "iShowCmd", &LogWindowPlacementValues::iShowCmd },
    { "xMaxPosition", &LogWindowPlacementValues::xMaxPosition },
    { "yMaxPosition", &LogWindowPlacementValues::yMaxPosition },
    { "xNormalPosition", &LogWindowPlacementValues::xNormalPosition },
    { "yNormalPosition", &LogWindowPlacementValues::yNormalPosition },
    { "cxNormalPosition", &LogWindowPlacementValues::cxNormalPosition },
    { "cyNormalPosition", &LogWindowPlacementValues::cyNormalPosition },
};

LogWindowPlacementValues DefaultLogWindowPlacement(int screenWidth, int screenHeight)
{
    // C++ division truncates toward zero, so a screen narrower than the
    // window gives (399 - 460) / 2 = -30, not -31.
    LogWindowPlacementValues placement;
    placement.iShowCmd = SW_SHOWNORMAL;
    placement.xMaxPosition = -1;
    placement.yMaxPosition = -1;
    placement.xNormalPosition = (screenWidth - DefaultWidth) / 2;
    placement.yNormalPosition = (screenHeight - DefaultHeight) / 2;
    placement.cxNormalPosition = DefaultWidth;
    placement.cyNormalPosition = DefaultHeight;
    return placement;
}

// The stored value of a key, or its default when the profile lacks it or
// there is no profile.
static int ReadSetting(ProfileSection *profile, const char *key, int defaultValue)
{
    int value = defaultValue;
    if (profile)
        profile->ReadInt(key, &value, defaultValue);
    return value;
}

static void ReadSettings(ProfileSection *profile)
{
    // Any stored integer other than 0 turns a switch on.
    for (int call = 0; call < CallCount; call++)
        SetSwitch(CallId(call), ReadSetting(profile, CallTable[call].key, CallTable[call].defaultOn) != 0);

    // Placement values are taken as stored, without any range check.
    LogWindowPlacementValues defaults =
        DefaultLogWindowPlacement(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    for (const PlacementKey &p : PlacementKeys)
        LogWindowPlacement.*p.value = ReadSetting(profile, p.key, defaults.*p.value);

    LogFileSetting[0] = '\0';
    if (profile)
        profile->ReadString("LogFile", LogFileSetting, "", LogFileSettingSize);
}

void LoadSettings()
{
    if (!gProfile)
        return;
    ReadSettings(gProfile);
}

void LoadDefaultSettings()
{
    ReadSettings(nullptr);
}

void SaveSettings()
{
    if (!gProfile)
        return;

    // A failed write is ignored and does not stop the others.
    for (int call = 0; call < CallCount; call++)
        gProfile->WriteInt(CallTable[call].key, SwitchOn(CallId(call)) ? 1 : 0);
    for (const PlacementKey &p : PlacementKeys)
        gProfile->WriteInt(p.key, LogWindowPlacement.*p.value);
}
