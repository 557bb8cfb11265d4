// Which thread ended the process, where the plug-in's own imports tell:
// its import address table's slots for ExitProcess and TerminateProcess
// (from kernel32, kernelbase or an API set) point at the tool's, which
// note the calling thread in the worker's record and then call the
// system's.  The worker process is what catches every end of the process;
// this only names the thread more surely.  A plug-in that reaches these
// functions another way (GetProcAddress, its C runtime's DLL, a slave
// behind a relay) is named by the call the player was in.
#pragma once

#include <windows.h>

// Done after the plug-in is loaded, before its entry; undone before it is
// freed.
void WatchExitImports(HMODULE plugin);
void RestoreExitImports();
