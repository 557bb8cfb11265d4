#include "Callees.h"

#include "RelayState.h"

int TrivialGetOutputTime()
{
    return 1;
}

int TrivialWrite(char *, int size)
{
    return size;
}

int TrivialDspDoSamples(short int *, int numsamples, int, int, int)
{
    return numsamples;
}

In_Module gBenchSlave;
Out_Module gBenchOutput;

void WireRelayToStandIns()
{
    gBenchSlave.version = IN_MODULE_VERSION;
    gBenchSlave.GetOutputTime = TrivialGetOutputTime;
    gBenchSlave.outMod = &RelayOutModule;
    SlaveModule = &gBenchSlave;

    gBenchOutput.version = OUT_MODULE_VERSION;
    gBenchOutput.Write = TrivialWrite;
    RelayInModule.outMod = &gBenchOutput;
    RelayInModule.dsp_dosamples = TrivialDspDoSamples;
    SyncOutputModule();
    InstallCoreRelay(&gBenchSlave);
}
