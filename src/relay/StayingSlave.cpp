// What a slave that stays loaded after Quit keeps of the relay.  The relay
// cannot know which of its functions the slave copied or is running in,
// so its module stays, pinned: the code a thread returns into is still
// there after the player frees the relay.  With records off, each of those
// functions is a flag test and the forward to the system or the player;
// the sink and the window they would write to are closed by then, and a
// record that began before stops at the closed sink, whose state lives in
// the pinned module.
#include "StayingSlave.h"

#include "LogSwitches.h"
#include "RelayState.h"

bool ModuleStillLoaded(HMODULE module)
{
    HMODULE found = nullptr;
    return module &&
           GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              (LPCWSTR)(void *)module, &found) &&
           found == module;
}

void HandBackPlayersFunctions(In_Module *slave)
{
    slave->SAVSAInit = RelayInModule.SAVSAInit;
    slave->SAVSADeInit = RelayInModule.SAVSADeInit;
    slave->SAAddPCMData = RelayInModule.SAAddPCMData;
    slave->SAGetMode = RelayInModule.SAGetMode;
    slave->SAAdd = RelayInModule.SAAdd;
    slave->VSAAddPCMData = RelayInModule.VSAAddPCMData;
    slave->VSAGetMode = RelayInModule.VSAGetMode;
    slave->VSAAdd = RelayInModule.VSAAdd;
    slave->VSASetInfo = RelayInModule.VSASetInfo;
    slave->dsp_isactive = RelayInModule.dsp_isactive;
    slave->dsp_dosamples = RelayInModule.dsp_dosamples;
    slave->SetInfo = RelayInModule.SetInfo;
    slave->outMod = RelayInModule.outMod;
}

void LeaveFunctionsToTheStayingSlave(In_Module *slave)
{
    gRecordsOff.store(true);
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       (LPCWSTR)(void *)LeaveFunctionsToTheStayingSlave, &self);
    HandBackPlayersFunctions(slave);
}
