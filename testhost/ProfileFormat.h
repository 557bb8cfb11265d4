// The profile file's format as a test expects it: the 69 keys of the
// plug-in's section in the order of a newly written file, each with its
// default.  This is the one statement of the default switch set: the
// tests that need the switches that are off by default, or on, take them
// from here.
#pragma once

#include <cstddef>
#include <cstring>

namespace testhost {

struct ProfileKey {
    const char *key;
    int value;                  // the default; ScreenDependent for the centred position
    const char *text = nullptr; // the default of a key whose value is a text
};

// Stands for the placement defaults that depend on the screen's size.
const int ScreenDependent = 1000000;

const size_t ProfileKeyCount = 71;
// The first 41 keys are the switches of the Input, Core and Output calls,
// the next seven the placement (the 49 lines of a file written before the
// Export calls came), then the 15 switches of the Export calls and the two
// switches of the line's prefix, which came later still: a section without
// them loads the Export switches at their defaults and the prefix's off.
// Then the three switches of the Message group, and after them the keys
// that came later still (LaterKeyCount): the log window's time since Play,
// "Show nesting" and the log window's filter.
const size_t SwitchKeyCount = 59;
const size_t EarlierSwitchKeyCount = 41;
const size_t PlacementKeyCount = 7;
const size_t ExportSwitchKeyCount = 15;
const size_t PrefixKeyCount = 2;
const size_t MessageKeyCount = 3;
const size_t LaterKeyCount = 3;

// Where the n-th switch, in menu order, stands among the keys.
constexpr size_t SwitchKeyIndex(size_t n)
{
    return n < EarlierSwitchKeyCount                          ? n
           : n < EarlierSwitchKeyCount + ExportSwitchKeyCount ? n + PlacementKeyCount
                                                              : n + PlacementKeyCount + PrefixKeyCount;
}

inline constexpr ProfileKey ProfileKeys[ProfileKeyCount] = {
    { "bLogInput_Config", 1 }, { "bLogInput_About", 1 }, { "bLogInput_Init", 1 },
    { "bLogInput_Quit", 1 }, { "bLogInput_GetFileInfo", 1 }, { "bLogInput_InfoBox", 1 },
    { "bLogInput_IsOurFile", 1 }, { "bLogInput_Play", 1 }, { "bLogInput_Pause", 1 },
    { "bLogInput_UnPause", 1 }, { "bLogInput_IsPaused", 1 }, { "bLogInput_Stop", 1 },
    { "bLogInput_GetLength", 0 }, { "bLogInput_GetOutputTime", 0 },
    { "bLogInput_SetOutputTime", 1 }, { "bLogInput_SetVolume", 1 }, { "bLogInput_SetPan", 1 },
    { "bLogInput_EQSet", 1 },
    { "bLogCore_SAVSAInit", 1 }, { "bLogCore_SAVSADeInit", 1 }, { "bLogCore_SAAddPCMData", 0 },
    { "bLogCore_SAGetMode", 0 }, { "bLogCore_SAAdd", 0 }, { "bLogCore_VSAAddPCMData", 0 },
    { "bLogCore_VSAGetMode", 0 }, { "bLogCore_VSAAdd", 0 }, { "bLogCore_VSASetInfo", 1 },
    { "bLogCore_dsp_isactive", 0 }, { "bLogCore_dsp_dosamples", 0 }, { "bLogCore_SetInfo", 0 },
    { "bLogOutput_Open", 1 }, { "bLogOutput_Close", 1 }, { "bLogOutput_Write", 0 },
    { "bLogOutput_CanWrite", 0 }, { "bLogOutput_IsPlaying", 1 }, { "bLogOutput_Pause", 1 },
    { "bLogOutput_SetVolume", 1 }, { "bLogOutput_SetPan", 1 }, { "bLogOutput_Flush", 1 },
    { "bLogOutput_GetOutputTime", 0 }, { "bLogOutput_GetWrittenTime", 0 },
    { "iShowCmd", 1 }, { "xMaxPosition", -1 }, { "yMaxPosition", -1 },
    { "xNormalPosition", ScreenDependent }, { "yNormalPosition", ScreenDependent },
    { "cxNormalPosition", 460 }, { "cyNormalPosition", 310 },
    { "bLogExport_winampGetExtendedFileInfo", 0 }, { "bLogExport_winampGetExtendedFileInfoW", 0 },
    { "bLogExport_winampSetExtendedFileInfo", 1 }, { "bLogExport_winampSetExtendedFileInfoW", 1 },
    { "bLogExport_winampWriteExtendedFileInfo", 1 }, { "bLogExport_winampGetExtendedRead_open", 1 },
    { "bLogExport_winampGetExtendedRead_open_float", 1 },
    { "bLogExport_winampGetExtendedRead_openW", 1 },
    { "bLogExport_winampGetExtendedRead_openW_float", 1 },
    { "bLogExport_winampGetExtendedRead_getData", 0 },
    { "bLogExport_winampGetExtendedRead_setTime", 1 },
    { "bLogExport_winampGetExtendedRead_close", 1 }, { "bLogExport_winampUseUnifiedFileInfoDlg", 1 },
    { "bLogExport_winampAddUnifiedFileInfoPane", 1 }, { "bLogExport_winampUninstallPlugin", 1 },
    { "bShowThread", 0 }, { "bShowMilliseconds", 0 },
    { "bLogMessage_EndOfTrack", 1 }, { "bLogMessage_Ipc", 1 }, { "bLogMessage_Other", 1 },
    { "bShowSincePlay", 0 }, { "bShowNesting", 0 }, { "sFilter", 0, "" },
};

// The n-th switch's key and default, in menu order.
inline const ProfileKey &SwitchKey(size_t n)
{
    return ProfileKeys[SwitchKeyIndex(n)];
}

// Whether the switch stored under `key` is on by default; false for a key
// that is no switch of the table.
inline bool SwitchOnByDefault(const char *key)
{
    for (size_t i = 0; i < SwitchKeyCount; i++) {
        if (strcmp(SwitchKey(i).key, key) == 0)
            return SwitchKey(i).value != 0;
    }
    return false;
}

} // namespace testhost
