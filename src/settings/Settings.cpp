// The settings in their profile order: the 41 switches of the Input, Core
// and Output groups as the call table lists them, the seven placement
// values, then the 15 switches of the Export group, the two switches of
// the line's prefix and the three of the Message group, which came later
// and follow what was there, each in turn, and "Show nesting".  Load and
// save walk the same order, which is also the order of the lines in a new
// file.
#include "Settings.h"

#include "CallNesting.h"
#include "CallTable.h"
#include "LinePrefix.h"
#include "LogFilter.h"
#include "TimeSincePlay.h"
#include "LogSwitches.h"
#include "LogWindowPlacement.h"
#include "ProfileSection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

ProfileSection *gProfile = nullptr;
wchar_t gLogFileSetting[LogFileSettingSize];

static const wchar_t SectionPrefix[] = L"Morvix, ";
static const wchar_t ProfileFileName[] = L"plugin.ini";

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

// The stored value of a key, or its default when the profile lacks it or
// there is no profile.
static int ReadSetting(ProfileSection *profile, const char *key, int defaultValue)
{
    int value = defaultValue;
    if (profile)
        profile->ReadInt(key, &value, defaultValue);
    return value;
}

// The switches from `first` up to `end`, in table order.  Any stored
// integer other than 0 turns a switch on.
static void ReadSwitches(ProfileSection *profile, int first, int end)
{
    for (int call = first; call < end; call++)
        SetSwitch(CallId(call), ReadSetting(profile, CallTable[call].key, CallTable[call].defaultOn) != 0);
}

static void WriteSwitches(ProfileSection *profile, int first, int end)
{
    for (int call = first; call < end; call++)
        profile->WriteInt(CallTable[call].key, SwitchOn(CallId(call)) ? 1 : 0);
}

static void ReadSettings(ProfileSection *profile)
{
    ReadSwitches(profile, 0, FirstExportCall);

    // Placement values are taken as stored, without any range check.
    LogWindowPlacementValues defaults =
        DefaultLogWindowPlacement(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    for (const PlacementKey &p : PlacementKeys)
        LogWindowPlacement.*p.value = ReadSetting(profile, p.key, defaults.*p.value);

    ReadSwitches(profile, FirstExportCall, FirstMessageCall);
    // A section written before these keys existed loads them off.
    for (int which = 0; which < PrefixSwitchCount; which++)
        SetPrefixSwitch(PrefixSwitch(which), ReadSetting(profile, PrefixSwitches[which].key, 0) != 0);
    ReadSwitches(profile, FirstMessageCall, CallCount);
    ShowNesting(ReadSetting(profile, ShowNestingKey, 0) != 0);

    ShowSincePlay = ReadSetting(profile, SincePlayKey, 0) != 0;
    // The log window's filter, kept as the reader last set it.
    LogFilterText[0] = L'\0';
    if (profile)
        profile->ReadString(FilterKey, LogFilterText, L"", (int)FilterTextSize);

    gLogFileSetting[0] = L'\0';
    if (profile)
        profile->ReadString("LogFile", gLogFileSetting, L"", LogFileSettingSize);
}

void CloseSettings()
{
    delete gProfile;
    gProfile = nullptr;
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
    WriteSwitches(gProfile, 0, FirstExportCall);
    for (const PlacementKey &p : PlacementKeys)
        gProfile->WriteInt(p.key, LogWindowPlacement.*p.value);
    WriteSwitches(gProfile, FirstExportCall, FirstMessageCall);
    for (int which = 0; which < PrefixSwitchCount; which++)
        gProfile->WriteInt(PrefixSwitches[which].key, PrefixSwitchOn(PrefixSwitch(which)) ? 1 : 0);
    WriteSwitches(gProfile, FirstMessageCall, CallCount);
    gProfile->WriteInt(SincePlayKey, ShowSincePlay ? 1 : 0);
    gProfile->WriteInt(ShowNestingKey, NestingShown() ? 1 : 0);
    // In quotes, which the reading takes off again: else a filter that is
    // one quoted term would lose its own quotes.
    char filter[FilterTextSize * 2 + 2] = "";
    if (LogFilterText[0]) {
        filter[0] = '"';
        if (!WideCharToMultiByte(CP_ACP, 0, LogFilterText, -1, filter + 1, (int)sizeof filter - 2, nullptr, nullptr))
            filter[1] = '\0';
        strcat(filter, "\"");
    }
    gProfile->WriteString(FilterKey, filter);
}

// The profile's text is in the ANSI code page, as it always was, so a
// character of the section name that the code page lacks would be stored
// as another one (a question mark): the name in the file would never match
// the one asked for, and every write would add the section again.  So the
// name is taken as the file can hold it.  A name the code page holds,
// which is every name the relay could be found under before, stays as it
// is.
static void KeepToAnsiCodePage(wchar_t *text, size_t size)
{
    char narrow[4 * MAX_PATH];
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, (int)sizeof narrow, nullptr, nullptr) > 0)
        MultiByteToWideChar(CP_ACP, 0, narrow, -1, text, (int)size);
}

// The file's path is built in a buffer of MAX_PATH characters, the most
// the platform's profile functions take.
void OpenAndLoadSettings(const wchar_t *modulePath, size_t folderLength, const wchar_t *ownName)
{
    size_t sectionLength = wcslen(SectionPrefix) + wcslen(ownName) + 1;
    wchar_t *section = (wchar_t *)malloc(sectionLength * sizeof(wchar_t));
    wchar_t path[MAX_PATH];
    if (section && folderLength > 0 && folderLength + wcslen(ProfileFileName) < MAX_PATH) {
        wcscpy(section, SectionPrefix);
        wcscat(section, ownName);
        KeepToAnsiCodePage(section, sectionLength);
        memcpy(path, modulePath, folderLength * sizeof(wchar_t));
        wcscpy(path + folderLength, ProfileFileName);
        gProfile = new ProfileSection(section, path);
        if (gProfile && !gProfile->HasTexts()) {
            delete gProfile;
            gProfile = nullptr;
        }
    }
    free(section);
    if (gProfile)
        LoadSettings();
    else
        LoadDefaultSettings();
}
