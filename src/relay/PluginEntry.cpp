// The plug-in entry: finds this plug-in's own file, loads the settings,
// loads the slave that lies beside it as "slave_" + our own file name,
// checks its record, wires it to the relay and opens the log window.
#include "RelayState.h"

#include "LogWindow.h"
#include "ProfileSection.h"
#include "Settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

In_Module *SlaveModule = nullptr;
HMODULE SlaveInstance = nullptr;
HINSTANCE OwnInstance = nullptr;

static const char MakerAddress[] = "https://morvix.example/winamp-relay";

static const char SlaveErrorCaption[] = "Slave plugin error";
static const char SlaveErrorFormat[] =
    "Slave plugin could not be loaded:\n    slave_%s  \n\n"
    "NOTE:\tRenaming the master file also affects  \n\tthe expected filename of the slave.";

static const char ProfileFileName[] = "plugin.ini";
static const char SlavePrefix[] = "slave_";

// The module that holds this static variable is this plug-in, whether it
// was linked into the plug-in DLL or into a test program.
static HINSTANCE FindOwnInstance()
{
    static const int anchor = 0;
    MEMORY_BASIC_INFORMATION region;
    memset(&region, 0, sizeof region);
    VirtualQuery(&anchor, &region, sizeof region);
    return (HINSTANCE)region.AllocationBase;
}

static char *CopyText(const char *text)
{
    size_t size = strlen(text) + 1;
    char *copy = (char *)malloc(size);
    if (copy)
        memcpy(copy, text, size);
    return copy;
}

// Opens "plugin.ini" in the plug-in's folder under the section named after
// the plug-in's file, and loads the settings from it.  The path buffer
// holds the folder up to namePart and is overwritten from there.
static void OpenSettings(char *path, size_t pathSize, char *namePart, const char *ownName)
{
    size_t room = pathSize - (size_t)(namePart - path);
    size_t sectionSize = strlen("Morvix, ") + strlen(ownName) + 1;
    char *section = (char *)malloc(sectionSize);
    // Without a folder the profile would land in the Windows folder; a
    // folder too long for the name leaves the plug-in on its defaults.
    if (section && namePart != path && room > strlen(ProfileFileName)) {
        snprintf(section, sectionSize, "Morvix, %s", ownName);
        strcpy(namePart, ProfileFileName);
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

static In_Module *RefuseSlave()
{
    FreeLibrary(SlaveInstance);
    return nullptr;
}

static void ReportMissingSlave(char *slaveName)
{
    _strlwr(slaveName);
    char message[512];
    snprintf(message, sizeof message, SlaveErrorFormat, slaveName);
    MessageBoxA(nullptr, message, SlaveErrorCaption, MB_OK | MB_ICONINFORMATION);
}

void LeavePlugin()
{
    delete gProfile;
    gProfile = nullptr;
}

In_Module *EnterPlugin()
{
    OwnInstance = FindOwnInstance();
    RelayInModule.hDllInstance = OwnInstance;

    // The module path is read 7 short of the buffer, so that the slave
    // path, 6 characters longer, still fits with its terminator.
    char path[MAX_PATH];
    memset(path, 0, sizeof path);
    GetModuleFileNameA(OwnInstance, path, MAX_PATH - 7);

    char *lastBackslash = strrchr(path, '\\');
    char *namePart = lastBackslash ? lastBackslash + 1 : path;
    char *ownName = CopyText(namePart);
    if (!ownName)
        return nullptr;

    OpenSettings(path, sizeof path, namePart, ownName);

    strcpy(namePart, SlavePrefix);
    strcat(namePart, ownName);
    free(ownName);
    char *slaveName = namePart + strlen(SlavePrefix);

    // The slave is loaded by its full path only: a bare name would send
    // the loader searching the system's folders for it.
    SlaveInstance = namePart != path ? LoadLibraryA(path) : nullptr;
    if (!SlaveInstance) {
        ReportMissingSlave(slaveName);
        return nullptr;
    }

    GetInModuleFunction slaveEntry =
        (GetInModuleFunction)(void *)GetProcAddress(SlaveInstance, "winampGetInModule2");
    if (!slaveEntry)
        return RefuseSlave();
    SlaveModule = slaveEntry();
    if (!SlaveModule || SlaveModule->version != IN_MODULE_VERSION)
        return RefuseSlave();

    SlaveModule->outMod = &RelayOutModule;
    SlaveModule->hDllInstance = SlaveInstance;
    RelayInModule.FileExtensions = SlaveModule->FileExtensions;
    RelayInModule.description = SlaveModule->description;
    RelayInModule.UsesOutputPlug = SlaveModule->UsesOutputPlug;
    RelayInModule.is_seekable = SlaveModule->is_seekable;

    CreateLogWindow(slaveName);
    AddLogLine("Morvix Winamp Plugin 2.0");
    AddLogLine(MakerAddress);
    AddLogLine(" ");
    AddLogLine("Right-click for settings");
    AddLogLine("=================================================");
    AddLogLine(" ");
    return &RelayInModule;
}
