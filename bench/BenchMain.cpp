// The benchmark program: runs the eight benchmarks in turn, or the ones
// named on the command line (by number, 1 to 8), and exits with 1 when a
// figure missed its target.
#include "Benchmarks.h"

#include "BenchLog.h"

#include <cstdio>
#include <cstdlib>

struct Bench {
    bool (*run)();
    bool needsLog;
};

static const Bench Benches[] = {
    { RunRelayOverheadBench, false },
    { RunCallerCostBench, true },
    { RunListBoxCostBench, true },
    { RunMemoryBench, true },
    { RunResponsivenessBench, true },
    { RunPlayerSideBench, false },
    { RunQuitBench, true },
    { RunGuardedReadBench, false },
};
static const int BenchCount = sizeof Benches / sizeof Benches[0];

int main(int argc, char **argv)
{
    bool chosen[BenchCount] = {};
    bool any = false;
    for (int i = 1; i < argc; i++) {
        int number = atoi(argv[i]);
        if (number >= 1 && number <= BenchCount) {
            chosen[number - 1] = true;
            any = true;
        }
    }
    setvbuf(stdout, nullptr, _IONBF, 0);

    bool logOpen = false;
    bool met = true;
    for (int b = 0; b < BenchCount; b++) {
        if (any && !chosen[b])
            continue;
        if (Benches[b].needsLog && !logOpen) {
            if (!OpenBenchLog()) {
                printf("The log window could not be created.\n");
                return 2;
            }
            logOpen = true;
        }
        if (!Benches[b].run())
            met = false;
    }
    if (logOpen)
        CloseBenchLog();
    printf(met ? "Every target met.\n" : "Some targets missed (marked above).\n");
    return met ? 0 : 1;
}
