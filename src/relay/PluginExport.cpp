// The plug-in DLL's only export, under its undecorated C name.
#include "RelayState.h"

#include "FaultLines.h"

extern "C" __declspec(dllexport) In_Module *winampGetInModule2()
{
    return EnterPlugin();
}

// A player may unload the plug-in without calling Quit: what would call
// into the unloaded code is taken back here.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_DETACH)
        RemoveFaultHandlers();
    return TRUE;
}
