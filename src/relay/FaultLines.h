// A line in the log for every fault while the relay is loaded: the moment
// a plug-in writer needs the log most is when the plug-in crashes the
// player.  The relay never handles, swallows or alters an exception; it
// only writes the line, and the process's own handling goes on unchanged.
#pragma once

#include <windows.h>

// From now on a fault raised in the slave's code (`slave`, whose file name
// is `slaveFileName`, in UTF-8) is logged as it is raised, before any
// handler runs, on whatever thread it happens; a fault raised elsewhere
// only when nothing handles it and the process is about to end.
void InstallFaultLines(HMODULE slave, const char *slaveFileName);
// Takes back what InstallFaultLines put in place, and says how many fault
// lines the rate cap left out, if any.  Safe to call when nothing is
// installed.  When a filter has been put in front of ours since, ours
// stays in the chain, only passing faults on, and the module stays loaded
// until the process ends: the filter in front calls it.
void RemoveFaultLines();
// Takes back the handlers only, without a lock or a line: for the
// plug-in's unloading, when other threads may be gone mid-step.  The
// module can no longer be kept loaded then, so the filter is taken out
// only if it is still the first in the chain; a player that unloads the
// plug-in without Quit after putting a filter in front of ours is left
// with that filter calling into the unloaded image.
void RemoveFaultHandlers();
