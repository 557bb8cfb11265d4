/*
 * Supplies both ends of the relay measurements: trivial targets that return a constant or an
 * argument, and floor functions that do only the switch tests and the forward. WireRelayToStandIns
 * has to run before a floor function is called, because it fills the module pointers and slots
 * they call through without testing for null.
 */
#include "Callees.h"

#include "LogSwitches.h"
#include "LineSink.h"
#include "LogWindow.h"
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

// Does nothing: it is only ever called through a pointer the compiler
// cannot see through, so the call itself stays.
void TrivialSAAddPCMData(void *, int, int, int)
{
}

intptr_t TrivialGetData(intptr_t, char *, size_t len, int *)
{
    return (intptr_t)len;
}

In_Module gBenchSlave;
Out_Module gBenchOutput;

// The floor's lines, so that the switch tests cannot be dropped as idle;
// the switches stay off.
static void FloorLine(CallId call)
{
    if (SwitchOn(call))
        AddLogLine("floor");
}

int FloorGetOutputTime()
{
    FloorLine(InputGetOutputTime);
    // The result is kept in a local so that the second switch test comes after the forward.
    int result = SlaveModule->GetOutputTime();
    FloorLine(InputGetOutputTime);
    return result;
}

int FloorWrite(char *data, int size)
{
    FloorLine(OutputWrite);
    // The acquire load makes whatever was written before a matching release store of the pointer
    // visible before Write is read from the module.
    int result = HostOutModule.load(std::memory_order_acquire)->Write(data, size);
    FloorLine(OutputWrite);
    return result;
}

int FloorDspDoSamples(short int *samples, int numsamples, int bps, int nch, int srate)
{
    FloorLine(Coredsp_dosamples);
    int result = RelayInModule.dsp_dosamples(samples, numsamples, bps, nch, srate);
    FloorLine(Coredsp_dosamples);
    return result;
}

intptr_t FloorGetData(intptr_t handle, char *dest, size_t len, int *killswitch)
{
    FloorLine(ExportwinampGetExtendedRead_getData);
    // The table starts at the first export call, so the call's number less FirstExportCall is its
    // index; the entry is an untyped pointer and is cast back before the call.
    ExtendedReadGetDataFunction slave = (ExtendedReadGetDataFunction)gSlaveExports
        [ExportwinampGetExtendedRead_getData - FirstExportCall].load(std::memory_order_relaxed);
    intptr_t result = slave(handle, dest, len, killswitch);
    FloorLine(ExportwinampGetExtendedRead_getData);
    return result;
}

void FloorSAAddPCMData(void *PCMData, int nch, int bps, int timestamp)
{
    FloorLine(CoreSAAddPCMData);
    RelayInModule.SAAddPCMData(PCMData, nch, bps, timestamp);
}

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
    RelayInModule.SAAddPCMData = TrivialSAAddPCMData;
    SyncOutputModule();
    InstallCoreRelay(&gBenchSlave);
    gSlaveExports[ExportwinampGetExtendedRead_getData - FirstExportCall].store(
        (void *)TrivialGetData, std::memory_order_relaxed);
}
