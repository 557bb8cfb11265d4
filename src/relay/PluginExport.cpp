// The plug-in DLL's entry, under its undecorated C name, and what the DLL
// gives back when it is unloaded.  The exports the player looks up after
// the entry are the Export relay's (ExportRelay.cpp).
#include "RelayState.h"

#include "FaultLines.h"
#include "LineSink.h"
#include "LogWindow.h"
#include "SlaveImports.h"

extern "C" __declspec(dllexport) In_Module *winampGetInModule2()
{
    return EnterPlugin();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    // When the whole process ends (reserved is not null) the system takes
    // everything back by itself; only an unload by FreeLibrary releases,
    // and a player may unload the plug-in without calling Quit.  The slave
    // then stays loaded, so its imports must not point into this DLL.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        RestoreSlaveImports();
        RemoveFaultHandlers();
        AbandonLogWindow();
        EndLineSink();
        LeavePlugin();
    }
    return TRUE;
}
