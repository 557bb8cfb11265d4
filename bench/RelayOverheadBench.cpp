// What a relay adds to a call while its switch is off: the same trivial
// callee called through the relay and directly, in batches of millions of
// calls, best of several rounds.  Every call reads its target from a
// volatile pointer, as the player or the slave reads it from a record, so
// neither side can be inlined or hoisted out of the loop.
#include "Benchmarks.h"

#include "Callees.h"
#include "RelayState.h"
#include "Stopwatch.h"

#include "LogSwitches.h"

#include <cstdio>

namespace {

const int CallsPerBatch = 4000000;
const int Rounds = 9;
const double TargetRatio = 1.3;

typedef int (*GetOutputTimeFunction)();
typedef int (*WriteFunction)(char *data, int size);
typedef int (*DspDoSamplesFunction)(short int *samples, int numsamples, int bps, int nch,
                                    int srate);

GetOutputTimeFunction volatile gGetOutputTime;
WriteFunction volatile gWrite;
DspDoSamplesFunction volatile gDspDoSamples;
// Where the results go, so that the calls are not dropped as useless.
volatile int gResultSink;

char gSamples[4096];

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

long long DirectGetOutputTime() { return TimeGetOutputTime(gBenchSlave.GetOutputTime); }
long long RelayGetOutputTime() { return TimeGetOutputTime(RelayInModule.GetOutputTime); }
long long DirectWrite() { return TimeWrite(gBenchOutput.Write); }
long long RelayWrite() { return TimeWrite(gBenchSlave.outMod->Write); }
long long DirectDspDoSamples() { return TimeDspDoSamples(RelayInModule.dsp_dosamples); }
long long RelayDspDoSamples() { return TimeDspDoSamples(gBenchSlave.dsp_dosamples); }

struct OverheadCase {
    const char *name;
    CallId call;
    long long (*direct)();
    long long (*relay)();
};

const OverheadCase Cases[] = {
    { "Input GetOutputTime  (player -> relay -> slave)", InputGetOutputTime,
      DirectGetOutputTime, RelayGetOutputTime },
    { "Output Write         (slave -> relay -> output)", OutputWrite, DirectWrite, RelayWrite },
    { "Core dsp_dosamples   (slave -> relay -> player)", Coredsp_dosamples, DirectDspDoSamples,
      RelayDspDoSamples },
};

} // namespace

bool RunRelayOverheadBench()
{
    WireRelayToStandIns();
    printf("1. Relay overhead, switch off: %d calls a batch, best of %d rounds\n",
           CallsPerBatch, Rounds);
    printf("   %-48s %10s %10s %8s %8s\n", "", "direct", "relay", "added", "ratio");
    bool met = true;
    for (const OverheadCase &c : Cases) {
        SetSwitch(c.call, false);
        long long bestDirect = -1, bestRelay = -1;
        // Alternate the two, so that a slow spell of the machine hits both.
        for (int round = 0; round < Rounds; round++) {
            long long direct = c.direct();
            long long relay = c.relay();
            if (bestDirect < 0 || direct < bestDirect)
                bestDirect = direct;
            if (bestRelay < 0 || relay < bestRelay)
                bestRelay = relay;
        }
        double directNs = TicksToNanoseconds((double)bestDirect) / CallsPerBatch;
        double relayNs = TicksToNanoseconds((double)bestRelay) / CallsPerBatch;
        double ratio = relayNs / directNs;
        bool ok = ratio <= TargetRatio;
        met = met && ok;
        printf("   %-48s %7.2f ns %7.2f ns %5.2f ns %7.2fx %s\n", c.name, directNs, relayNs,
               relayNs - directNs, ratio, ok ? "" : "(target 1.3x missed)");
    }
    printf("   target: at most %.1fx the direct call\n\n", TargetRatio);
    return met;
}
