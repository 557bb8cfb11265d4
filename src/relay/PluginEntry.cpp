// The plug-in entry: finds this plug-in's own file, loads the settings,
// loads the slave that lies beside it as "slave_" + our own file name,
// checks its module, wires it to the relay and opens the log window.
#include "RelayState.h"

#include "LineSink.h"
#include "FaultLines.h"
#include "GuardedRead.h"
#include "LogSwitches.h"
#include "StayingSlave.h"
#include "LogFile.h"
#include "LogWindow.h"
#include "ProfileSection.h"
#include "Settings.h"
#include "SlaveImports.h"
#include "TextEncoding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>

// Stands in the slave's place whenever no slave is loaded: before the
// first entry, after a refused slave and after Quit.  Its function slots
// are all null, so every relay called then answers as it does for a slot
// the slave left empty, and SlaveModule never points into an unloaded
// slave.  The relays need no test of their own for it.
static In_Module gSlaveStandIn;

In_Module *SlaveModule = &gSlaveStandIn;
HMODULE SlaveInstance = nullptr;
HINSTANCE OwnInstance = nullptr;
bool gSlaveStarted = false;

// The slave's texts as Quit found them, for a player that still reads
// RelayInModule after the slave is gone.  The description is read no
// further than the player reads one (1,024 characters), the list of file
// extensions no further than 4,096 bytes.
const size_t DescriptionCopySize = 1025;
const size_t FileExtensionsCopySize = 4096;
static char gDescriptionCopy[DescriptionCopySize];
// The description of a module of base 0x101, which is a wide text.
static wchar_t gWideDescriptionCopy[DescriptionCopySize];
static char gFileExtensionsCopy[FileExtensionsCopySize];

int gUsesOutputPlugAtEntry = 0;

// RelayInModule as the DLL was loaded, taken at the first entry, so that a
// later entry starts from the same module.
static In_Module gRelayInModuleAtLoad;
static bool gEnteredBefore = false;

static const char MakerAddress[] = "https://morvix.example/winamp-relay";

static const wchar_t SlaveErrorCaption[] = L"Slave plugin error";
// The message, before and after the slave's file name.
static const wchar_t SlaveErrorStart[] = L"Slave plugin could not be loaded:\n    ";
static const wchar_t SlaveErrorEnd[] =
    L"  \n\nNOTE:\tRenaming the master file also affects  \n\tthe expected filename of the slave.";

static const wchar_t SlavePrefix[] = L"slave_";
const size_t SlavePrefixLength = 6;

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

static wchar_t *CopyText(const wchar_t *text)
{
    size_t size = (wcslen(text) + 1) * sizeof(wchar_t);
    wchar_t *copy = (wchar_t *)malloc(size);
    if (copy)
        memcpy(copy, text, size);
    return copy;
}

// Copies a list of texts, each ended by its terminator and the list by an
// empty one, into size bytes at most, under the guard (GuardedRead.h).  A
// list too long, or whose memory ends first, is cut, and the copy still
// ends as a list does: the text it cut is terminated and an empty one
// follows.
static void CopyTextListGuarded(char *copy, size_t size, const char *list)
{
    size_t at = 0;
    while (at < size - 2) {
        bool cut = false;
        size_t length = CopyReadableText(list + at, 1, size - 2 - at, copy + at, &cut);
        at += length;
        if (length == 0 || cut)
            break;
        // Past the text's terminator, unless the room ended the text.
        if (at < size - 2)
            at++;
    }
    // Two terminators: the list's last text ends, and so does the list
    // (an empty list too, whatever an earlier copy left behind).
    copy[at] = '\0';
    copy[at + 1] = '\0';
}

void ReleaseSlave()
{
    if (!SlaveInstance)
        return;
    ForgetSlaveExports();
    In_Module *slave = SlaveModule;
    memset(&gSlaveStandIn, 0, sizeof gSlaveStandIn);
    gSlaveStandIn.version = slave->version;
    gSlaveStandIn.is_seekable = slave->is_seekable;
    gSlaveStandIn.UsesOutputPlug = slave->UsesOutputPlug;
    bool cut = false;
    if (slave->description && HasWideDescription(slave->version)) {
        CopyReadableText(slave->description, sizeof(wchar_t), DescriptionCopySize - 1, gWideDescriptionCopy, &cut);
        gSlaveStandIn.description = (char *)gWideDescriptionCopy;
    } else if (slave->description) {
        CopyReadableText(slave->description, 1, DescriptionCopySize - 1, gDescriptionCopy, &cut);
        gSlaveStandIn.description = gDescriptionCopy;
    }
    if (slave->FileExtensions) {
        CopyTextListGuarded(gFileExtensionsCopy, sizeof gFileExtensionsCopy, slave->FileExtensions);
        gSlaveStandIn.FileExtensions = gFileExtensionsCopy;
    }
    RelayInModule.description = gSlaveStandIn.description;
    RelayInModule.FileExtensions = gSlaveStandIn.FileExtensions;
    SlaveModule = &gSlaveStandIn;

    // The slave's imports are the loader's again while it is freed; a slave
    // that stays loaded gets the relay's back, which then stays for it.
    HMODULE freed = SlaveInstance;
    SlaveInstance = nullptr;
    RestoreSlaveImports();
    FreeLibrary(freed);
    if (ModuleStillLoaded(freed)) {
        LeaveFunctionsToTheStayingSlave(slave);
        RedirectStayingSlaveImports(freed);
    }
}

static In_Module *RefuseSlave()
{
    RestoreSlaveImports();
    FreeLibrary(SlaveInstance);
    SlaveInstance = nullptr;
    SlaveModule = &gSlaveStandIn;
    return nullptr;
}

// A player that calls the entry again without Quit gets first what Quit
// would have done: the earlier slave is quit (if its Init ran) and freed,
// its window destroyed and the settings saved, so that one slave
// reference and one window stand afterwards.
static void EndEarlierRun()
{
    if (!SlaveInstance)
        return;
    if (gSlaveStarted && SlaveModule->Quit)
        SlaveModule->Quit();
    gSlaveStarted = false;
    ReleaseSlave();
    DestroyLogWindow();
    SaveSettings();
}

// Every entry starts from the state of a fresh load: no slave, the main
// window not handed over, RelayInModule's own slots as they were loaded
// (the player's slots are the player's), and no profile object yet.
static void StartFreshRun()
{
    if (!gEnteredBefore) {
        gRelayInModuleAtLoad = RelayInModule;
        gEnteredBefore = true;
    }
    const In_Module &atLoad = gRelayInModuleAtLoad;
    RelayInModule.version = atLoad.version;
    RelayInModule.description = atLoad.description;
    RelayInModule.hDllInstance = atLoad.hDllInstance;
    RelayInModule.FileExtensions = atLoad.FileExtensions;
    RelayInModule.is_seekable = atLoad.is_seekable;
    RelayInModule.UsesOutputPlug = atLoad.UsesOutputPlug;
    RelayInModule.Config = atLoad.Config;
    RelayInModule.About = atLoad.About;
    RelayInModule.Init = atLoad.Init;
    RelayInModule.Quit = atLoad.Quit;
    RelayInModule.GetFileInfo = atLoad.GetFileInfo;
    RelayInModule.InfoBox = atLoad.InfoBox;
    RelayInModule.IsOurFile = atLoad.IsOurFile;
    RelayInModule.Play = atLoad.Play;
    RelayInModule.Pause = atLoad.Pause;
    RelayInModule.UnPause = atLoad.UnPause;
    RelayInModule.IsPaused = atLoad.IsPaused;
    RelayInModule.Stop = atLoad.Stop;
    RelayInModule.GetLength = atLoad.GetLength;
    RelayInModule.GetOutputTime = atLoad.GetOutputTime;
    RelayInModule.SetOutputTime = atLoad.SetOutputTime;
    RelayInModule.SetVolume = atLoad.SetVolume;
    RelayInModule.SetPan = atLoad.SetPan;
    RelayInModule.EQSet = atLoad.EQSet;

    memset(&gSlaveStandIn, 0, sizeof gSlaveStandIn);
    gSlaveStandIn.version = IN_MODULE_VERSION;
    SlaveModule = &gSlaveStandIn;
    SlaveInstance = nullptr;
    gSlaveStarted = false;
    gRecordsOff.store(false);
    MainWindowHandedOver = false;
    ForgetOutputModule();
    CloseSettings();
}

// `slaveName` is the slave's file name, "slave_" and our own.
static void ReportMissingSlave(wchar_t *slaveName)
{
    _wcslwr(slaveName + SlavePrefixLength);
    wchar_t message[512];
    wcscpy(message, SlaveErrorStart);
    wcscat(message, slaveName);
    wcscat(message, SlaveErrorEnd);
    MessageBoxW(nullptr, message, SlaveErrorCaption, MB_OK | MB_ICONINFORMATION);
}

// Opens the log file that the settings name, if any.  The folder is the
// plug-in's own, ending in a backslash.  On failure `failure` holds the
// line that tells the user.
static void OpenConfiguredLogFile(const wchar_t *folder, char *failure, size_t failureSize)
{
    failure[0] = '\0';
    if (!gLogFileSetting[0])
        return;
    SetSettingsFilePath(gProfile ? gProfile->WideFileName() : nullptr);
    // "C:relay.log" names the drive's current folder, which is the
    // process's and may be anything (its root, as a rule): refused, as a
    // path that names a folder is.
    const wchar_t *setting = gLogFileSetting;
    bool driveRelative = iswalpha(setting[0]) && setting[1] == L':' && setting[2] != L'\\' && setting[2] != L'/';
    if (driveRelative) {
        char shown[Utf8Room(300)];
        WideToShownUtf8(gLogFileSetting, 300, shown, sizeof shown);
        snprintf(failure, failureSize,
                 "Log file \"%s\" could not be opened: a drive without a folder names no folder of its own; "
                 "give a full path, or one from the plug-in's folder; the log goes on in this window only",
                 shown);
        return;
    }
    wchar_t path[MAX_PATH];
    if (!ResolveLogFilePath(gLogFileSetting, folder, path, MAX_PATH)) {
        char setting[Utf8Room(300)];
        WideToShownUtf8(gLogFileSetting, 300, setting, sizeof setting);
        snprintf(failure, failureSize,
                 "Log file \"%s\" could not be opened: the path is too long; the log goes on in "
                 "this window only", setting);
        return;
    }
    OpenLineSinkFile(path, failure, failureSize);
}

void LeavePlugin()
{
    CloseSettings();
}

In_Module *EnterPlugin()
{
    EndEarlierRun();
    StartFreshRun();

    OwnInstance = FindOwnInstance();
    RelayInModule.hDllInstance = OwnInstance;
    // Until a slave is accepted there is nothing to forward to, and a
    // refused entry leaves it so: none of the slave's names is listed.
    TakeSlaveExports(nullptr);

    // The module path is read 7 short of the buffer, so that the slave
    // path, 6 characters longer, still fits with its terminator.  The wide
    // functions name every path, whatever script its folders are named in.
    wchar_t path[MAX_PATH];
    memset(path, 0, sizeof path);
    GetModuleFileNameW(OwnInstance, path, MAX_PATH - 7);
    wchar_t ownPath[MAX_PATH];
    wcscpy(ownPath, path);

    wchar_t *lastBackslash = wcsrchr(path, L'\\');
    wchar_t *namePart = lastBackslash ? lastBackslash + 1 : path;
    wchar_t *ownName = CopyText(namePart);
    if (!ownName)
        return nullptr;

    // The first of the three steps load, window, save (Settings.h): the
    // settings of the plug-in's section of "plugin.ini" in the folder that
    // the path buffer holds up to namePart.
    OpenAndLoadSettings(path, (size_t)(namePart - path), ownName);

    wcscpy(namePart, SlavePrefix);
    wcscat(namePart, ownName);
    free(ownName);
    wchar_t *slaveName = namePart;
    wchar_t *ownNameInPath = namePart + SlavePrefixLength;

    // The slave is loaded by its full path only: a bare name would send
    // the loader searching the system's folders for it.
    SlaveInstance = namePart != path ? LoadLibraryW(path) : nullptr;
    if (!SlaveInstance) {
        ReportMissingSlave(slaveName);
        return nullptr;
    }
    // Before the slave's entry runs: from then on the slave's own name
    // finds the slave, and its messages to the player are recorded.
    RedirectSlaveImports(SlaveInstance, ownPath, path);

    GetInModuleFunction slaveEntry =
        (GetInModuleFunction)(void *)GetProcAddress(SlaveInstance, "winampGetInModule2");
    if (!slaveEntry)
        return RefuseSlave();
    In_Module *slave = slaveEntry();
    if (!slave || !IsAcceptedInModuleVersion(slave->version))
        return RefuseSlave();
    SlaveModule = slave;

    // The player treats the relay as it would the slave.
    TakeModuleForm(SlaveModule->version);
    SlaveModule->outMod = &RelayOutModule;
    SlaveModule->hDllInstance = SlaveInstance;
    RelayInModule.FileExtensions = SlaveModule->FileExtensions;
    RelayInModule.description = SlaveModule->description;
    RelayInModule.UsesOutputPlug = SlaveModule->UsesOutputPlug;
    RelayInModule.is_seekable = SlaveModule->is_seekable;
    gUsesOutputPlugAtEntry = SlaveModule->UsesOutputPlug;
    TakeSlaveExports(SlaveInstance);

    // The file, when the settings name one, gets the banner too: it marks
    // where this run begins.  Without a window no line is taken, so no file
    // is opened either.
    char fileFailure[FileMessageSize];
    fileFailure[0] = '\0';
    if (CreateLogWindow(OwnInstance, ownNameInPath)) {
        wchar_t folderEnd = *namePart;
        *namePart = L'\0';
        OpenConfiguredLogFile(path, fileFailure, sizeof fileFailure);
        *namePart = folderEnd;
    }
    AddLogLine("Morvix Winamp Plugin 2.0");
    AddLogLine(MakerAddress);
    AddLogLine(" ");
    AddLogLine("Right-click for settings");
    AddLogLine("=================================================");
    AddLogLine(" ");
    if (fileFailure[0])
        AddLogLine(fileFailure);
    NameEmptySlots(SlaveModule);
    char slaveFileName[Utf8Room(MAX_PATH)];
    WideToUtf8(slaveName, MAX_PATH, slaveFileName, sizeof slaveFileName);
    InstallFaultLines(SlaveInstance, slaveFileName);
    return &RelayInModule;
}
