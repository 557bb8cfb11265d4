// The plug-in DLL's only export, under its undecorated C name.
#include "RelayState.h"

extern "C" __declspec(dllexport) In_Module *winampGetInModule2()
{
    return EnterPlugin();
}
