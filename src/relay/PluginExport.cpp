// The plug-in DLL's entry, under its undecorated C name, and what the DLL
// gives back when it is unloaded.  The exports the player looks up after
// the entry are the Export relay's (ExportRelay.cpp).
#include "RelayState.h"

#include "FaultLines.h"
#include "GuardedRead.h"
#include "LineSink.h"
#include "LogWindow.h"
#include "SlaveImports.h"
#include "StayingSlave.h"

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
    // then stays loaded, so neither its imports nor its record may point
    // into this DLL: what it calls from now on reaches the system and the
    // player directly.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        RestoreSlaveImports();
        if (SlaveInstance)
            HandBackPlayersFunctions(SlaveModule);
        RemoveFaultHandlers();
        EndGuardedReads();
        AbandonLogWindow();
        EndLineSink();
        LeavePlugin();
    }
    return TRUE;
}
