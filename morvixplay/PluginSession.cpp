/*
 * Takes one plug-in from a path to an initialised module and back, keeping its state in globals
 * that the accessors hand out. LoadPlugin has to come first, as InitPlugin fills in the module it
 * leaves behind. When either fails, nothing is undone on the spot: the library and the window stay
 * until ClosePlugin, which releases what was reached. Calls that run the plug-in's code stand
 * inside a PluginCall scope bearing the call's name.
 */
#include "PluginSession.h"

#include "ExitImports.h"
#include "MessagePump.h"
#include "PlayerOutput.h"
#include "PlayerWindow.h"
#include "TrackWatch.h"
#include "Watchdog.h"

#include <cstdio>

namespace {

HMODULE gLibrary = nullptr;
In_Module *gModule = nullptr;
HWND gWindow = nullptr;
// Set only once Init has reported 0; without it ClosePlugin leaves Quit out.
bool gInitRan = false;
int gThreadsAfterQuit = 0;

std::wstring FolderOf(const std::wstring &path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::string Hex(int value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08X", (unsigned int)value);
    return text;
}

} // namespace

bool LoadPlugin(const std::wstring &path, std::string *why)
{
    wchar_t full[MAX_PATH * 4] = L"";
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
    // GetFullPathNameW gives 0 on failure and the needed size when the buffer is too small; either
    // way the path stays as typed. The altered search path used below is defined for absolute
    // paths only.
    std::wstring fullPath = length > 0 && length < MAX_PATH * 4 ? std::wstring(full) : path;
    std::wstring folder = FolderOf(fullPath);
    gWindow = testhost::CreatePlayerWindow(folder, folder);
    {
        PluginCall call("LoadLibrary");
        // Its own folder first, for the DLLs it needs beside it.
        gLibrary = LoadLibraryExW(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    if (!gLibrary) {
        *why = "cannot be loaded (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    WatchExitImports(gLibrary);
    GetInModuleFunction entry = reinterpret_cast<GetInModuleFunction>(
        reinterpret_cast<void *>(GetProcAddress(gLibrary, "winampGetInModule2")));
    if (!entry) {
        *why = "has no winampGetInModule2";
        return false;
    }
    {
        PluginCall call("winampGetInModule2");
        gModule = entry();
    }
    // Asked before the module is looked at, so a message box refuses the plug-in even when its
    // entry returned a module. gModule is cleared on refusal so that Plugin() does not hand it
    // out.
    std::string dialog = EntryDialog();
    if (!dialog.empty()) {
        *why = "a message box came at its entry (" + dialog + ")";
        gModule = nullptr;
        return false;
    }
    if (!gModule) {
        *why = "winampGetInModule2 returned no module";
        return false;
    }
    if (!IsAcceptedInModuleVersion(gModule->version)) {
        *why = "its module's version " + Hex(gModule->version) + " is not one the player takes";
        gModule = nullptr;
        return false;
    }
    return true;
}

bool InitPlugin(std::string *why)
{
    // The slots are filled before Init, since the plug-in may use them from inside it.
    gModule->hMainWindow = gWindow;
    gModule->hDllInstance = gLibrary;
    InstallPlayerCallbacks(gModule);
    Out_Module *output = testhost::PlayerOutModule();
    output->hMainWindow = gWindow;
    gModule->outMod = output;
    // Only a module with the Init-result bits has the slot.
    if (InitHasResult(gModule->version))
        gModule->service = testhost::PlayerService();
    testhost::SetPlayerModule(gModule);
    int result = 0;
    {
        PluginCall call("Input::Init");
        if (InitHasResult(gModule->version))
            result = gModule->InitWithResult();
        else
            gModule->Init();
    }
    // A module without the result bits leaves this at 0, so its Init counts as a success.
    if (result != 0) {
        *why = "its Init reported a failure (" + std::to_string(result) + ")";
        return false;
    }
    gInitRan = true;
    return true;
}

// Works after a half-finished load too, as the steps check what exists, and the cleared globals
// keep a second call from releasing anything twice.
void ClosePlugin()
{
    testhost::SetPlayerModule(nullptr);
    if (gModule && gInitRan) {
        {
            PluginCall call("Input::Quit");
            gModule->Quit();
        }
        gThreadsAfterQuit = ThreadsRunningAfterQuit();
    }
    // Drained while the DLL is still mapped, as a queued message can lead to a window procedure in
    // its code.
    testhost::PumpMessages();
    gModule = nullptr;
    gInitRan = false;
    if (gLibrary) {
        RestoreExitImports();
        // Declared in the enclosing block, so the scope still covers the DLL's own detach code
        // inside FreeLibrary.
        PluginCall call("FreeLibrary");
        FreeLibrary(gLibrary);
    }
    gLibrary = nullptr;
    if (gWindow)
        DestroyWindow(gWindow);
    gWindow = nullptr;
    testhost::PumpMessages();
}

int ThreadsAfterQuit()
{
    return gThreadsAfterQuit;
}

In_Module *Plugin()
{
    return gModule;
}

HMODULE PluginLibrary()
{
    return gLibrary;
}

HWND PlayerWindow()
{
    return gWindow;
}

std::string AnsiName(const std::wstring &name, bool *lost)
{
    BOOL defaulted = FALSE;
    // The first call asks for the size, which counts the terminator because the length is -1: "ab"
    // needs 3 bytes and is then cut to 2. Without best-fit mapping, a character that has no exact
    // equivalent counts as lost instead of becoming a look-alike.
    auto convert = [](const std::wstring &wide, BOOL *usedDefault) {
        int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0,
                                       nullptr, usedDefault);
        std::string ansi(size > 0 ? size : 1, '\0');
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &ansi[0], size, nullptr,
                            usedDefault);
        ansi.resize(ansi.size() - 1);
        return ansi;
    };
    std::string ansi = convert(name, &defaulted);
    *lost = defaulted != FALSE;
    if (*lost) {
        wchar_t shortName[MAX_PATH * 4];
        DWORD length = GetShortPathNameW(name.c_str(), shortName, MAX_PATH * 4);
        if (length > 0 && length < MAX_PATH * 4) {
            BOOL shortLost = FALSE;
            std::string shortAnsi = convert(shortName, &shortLost);
            if (!shortLost) {
                *lost = false;
                return shortAnsi;
            }
        }
    }
    return ansi;
}
