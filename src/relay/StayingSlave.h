// A slave may keep itself loaded when the relay lets it go (it pins its
// module, or holds a reference of its own, as plug-ins that run threads of
// their own do) and go on calling what it was given: its redirected
// imports, the Output and Core functions.  Without the relay those calls
// would reach the system and the player; through it they must too, also
// after the relay's own unload and from a thread that is inside one of the
// relay's functions as it happens.
#pragma once

#include "PlayerModules.h"

#include <windows.h>

// Whether the module is still loaded (its image still mapped as a module).
bool ModuleStillLoaded(HMODULE module);

// The slave's record gets the player's own callbacks and output plug-in
// back in the slots where the relay put its own, so that what the slave
// calls through its record from now on goes straight to the player.
void HandBackPlayersFunctions(In_Module *slave);

// For a slave that stayed loaded after it was freed: the relay's module
// stays loaded for the rest of the process (its functions that the slave
// holds stay in place), the player's functions go back into the slave's
// record, and no record is written any more (gRecordsOff): what the slave
// still calls is passed on unchanged.  The next entry writes records again.
void LeaveFunctionsToTheStayingSlave(In_Module *slave);
