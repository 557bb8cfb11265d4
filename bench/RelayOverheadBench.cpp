// What a relay adds to a call while its switch is off: the same trivial
// callee called through the relay and directly, in batches of millions of
// calls, best of several rounds.  A third column calls it through the
// floor, the least a relay can be (Callees.h): for a call with a result,
// whose relay reads its switch on both sides of the forward, the two
// switch tests around the forward; for a call that returns nothing, whose
// relay reads its switch once, the one test and the jump into the target.
// Every call reads its target from a volatile pointer, as the player or
// the slave reads it from a module, so neither side can be inlined or
// hoisted out of the loop.
//
// The targets: a relay that reads its switch once costs at most 1.3 times
// the direct call; one that reads it twice cannot come near that (its
// floor alone is above it), so it is held to 1.1 times its floor.
#include "Benchmarks.h"

#include "Callees.h"
#include "RelayState.h"
#include "Stopwatch.h"

#include "LogSwitches.h"

#include <cstdio>

namespace {

// Short batches and many rounds: the best round is the one that the
// machine's other work disturbed least.
const int CallsPerBatch = 2000000;
const int Rounds = 21;
const double TargetOfDirect = 1.3;
const double TargetOfFloor = 1.1;

typedef int (*GetOutputTimeFunction)();
typedef int (*WriteFunction)(char *data, int size);
typedef int (*DspDoSamplesFunction)(short int *samples, int numsamples, int bps, int nch,
                                    int srate);
typedef void (*SAAddPCMDataFunction)(void *PCMData, int nch, int bps, int timestamp);

// The relay's own export, as the player finds it with GetProcAddress.
extern "C" intptr_t winampGetExtendedRead_getData(intptr_t handle, char *dest, size_t len,
                                                  int *killswitch);

GetOutputTimeFunction volatile gGetOutputTime;
WriteFunction volatile gWrite;
DspDoSamplesFunction volatile gDspDoSamples;
SAAddPCMDataFunction volatile gSAAddPCMData;
ExtendedReadGetDataFunction volatile gGetData;
// Where the results go, so that the calls are not dropped as useless.
volatile int gResultSink;

char gSamples[4096];
int gKillswitch;

// Ticks for one batch of calls to the given function.
long long TimeGetOutputTime(GetOutputTimeFunction target)
{
    gGetOutputTime = target;
    int sum = 0;
    long long start = CounterNow();
    for (int i = 0; i < CallsPerBatch; i++)
        sum += gGetOutputTime();
    long long end = CounterNow();
    gResultSink = sum;
    return end - start;
}

long long TimeWrite(WriteFunction target)
{
    gWrite = target;
    int sum = 0;
    long long start = CounterNow();
    for (int i = 0; i < CallsPerBatch; i++)
        sum += gWrite(gSamples, 576);
    long long end = CounterNow();
    gResultSink = sum;
    return end - start;
}

long long TimeDspDoSamples(DspDoSamplesFunction target)
{
    gDspDoSamples = target;
    int sum = 0;
    long long start = CounterNow();
    for (int i = 0; i < CallsPerBatch; i++)
        sum += gDspDoSamples((short int *)gSamples, 576, 16, 2, 44100);
    long long end = CounterNow();
    gResultSink = sum;
    return end - start;
}

long long TimeSAAddPCMData(SAAddPCMDataFunction target)
{
    gSAAddPCMData = target;
    long long start = CounterNow();
    for (int i = 0; i < CallsPerBatch; i++)
        gSAAddPCMData(gSamples, 2, 16, i);
    long long end = CounterNow();
    return end - start;
}

long long TimeGetData(ExtendedReadGetDataFunction target)
{
    gGetData = target;
    intptr_t sum = 0;
    long long start = CounterNow();
    for (int i = 0; i < CallsPerBatch; i++)
        sum += gGetData(1, gSamples, sizeof gSamples, &gKillswitch);
    long long end = CounterNow();
    gResultSink = (int)sum;
    return end - start;
}

long long DirectGetOutputTime() { return TimeGetOutputTime(gBenchSlave.GetOutputTime); }
long long RelayGetOutputTime() { return TimeGetOutputTime(RelayInModule.GetOutputTime); }
long long DirectWrite() { return TimeWrite(gBenchOutput.Write); }
long long RelayWrite() { return TimeWrite(gBenchSlave.outMod->Write); }
long long FloorOfGetOutputTime() { return TimeGetOutputTime(FloorGetOutputTime); }
long long FloorOfWrite() { return TimeWrite(FloorWrite); }
long long FloorOfDspDoSamples() { return TimeDspDoSamples(FloorDspDoSamples); }
long long DirectDspDoSamples() { return TimeDspDoSamples(RelayInModule.dsp_dosamples); }
long long RelayDspDoSamples() { return TimeDspDoSamples(gBenchSlave.dsp_dosamples); }
long long DirectSAAddPCMData() { return TimeSAAddPCMData(RelayInModule.SAAddPCMData); }
long long FloorOfSAAddPCMData() { return TimeSAAddPCMData(FloorSAAddPCMData); }
long long RelaySAAddPCMData() { return TimeSAAddPCMData(gBenchSlave.SAAddPCMData); }
long long DirectGetData() { return TimeGetData(TrivialGetData); }
long long FloorOfGetData() { return TimeGetData(FloorGetData); }
long long RelayGetData() { return TimeGetData(winampGetExtendedRead_getData); }

struct OverheadCase {
    const char *name;
    CallId call;
    long long (*direct)();
    long long (*floor)();
    long long (*relay)();
    bool heldToFloor;   // reads its switch twice: held to its floor, not to the direct call
};

const OverheadCase Cases[] = {
    { "Input GetOutputTime  (player -> relay -> slave)", InputGetOutputTime,
      DirectGetOutputTime, FloorOfGetOutputTime, RelayGetOutputTime, true },
    { "Output Write         (slave -> relay -> output)", OutputWrite, DirectWrite, FloorOfWrite,
      RelayWrite, true },
    { "Core dsp_dosamples   (slave -> relay -> player)", Coredsp_dosamples, DirectDspDoSamples,
      FloorOfDspDoSamples, RelayDspDoSamples, true },
    { "Core SAAddPCMData    (slave -> relay -> player)", CoreSAAddPCMData, DirectSAAddPCMData,
      FloorOfSAAddPCMData, RelaySAAddPCMData, false },
    { "Export _getData      (player -> relay -> slave)", ExportwinampGetExtendedRead_getData,
      DirectGetData, FloorOfGetData, RelayGetData, true },
};

} // namespace

bool RunRelayOverheadBench()
{
    WireRelayToStandIns();
    printf("1. Relay overhead, switch off: %d calls a batch, best of %d rounds\n",
           CallsPerBatch, Rounds);
    printf("   %-48s %10s %10s %10s | %8s %8s %9s\n", "", "direct", "floor", "relay",
           "relay/", "floor/", "relay/");
    printf("   %-48s %10s %10s %10s | %8s %8s %9s\n", "", "", "", "", "direct", "direct",
           "floor");
    bool met = true;
    for (const OverheadCase &c : Cases) {
        SetSwitch(c.call, false);
        long long best[3] = { -1, -1, -1 };
        // Alternate the three, so that a slow spell of the machine hits all.
        for (int round = 0; round < Rounds; round++) {
            long long ticks[3] = { c.direct(), c.floor(), c.relay() };
            for (int i = 0; i < 3; i++) {
                if (best[i] < 0 || ticks[i] < best[i])
                    best[i] = ticks[i];
            }
        }
        double ns[3];
        for (int i = 0; i < 3; i++)
            ns[i] = TicksToNanoseconds((double)best[i]) / CallsPerBatch;
        bool ok = c.heldToFloor ? ns[2] / ns[1] <= TargetOfFloor : ns[2] / ns[0] <= TargetOfDirect;
        met = met && ok;
        printf("   %-48s %7.2f ns %7.2f ns %7.2f ns | %7.2fx %7.2fx %8.2fx %s\n", c.name, ns[0],
               ns[1], ns[2], ns[2] / ns[0], ns[1] / ns[0], ns[2] / ns[1], ok ? "" : "(missed)");
    }
    printf("   targets: a call with a result at most %.1fx its floor (its switch is read on both\n"
           "   sides of the forward); a call without one at most %.1fx the direct call\n\n",
           TargetOfFloor, TargetOfDirect);
    return met;
}
