// The benchmark program: runs the eight benchmarks in turn, or the ones
// named on the command line (by number, 1 to 9), and exits with 1 when a
// figure missed its target.
#include "Benchmarks.h"

#include "BenchLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    { RunPlayerThreadBench, false },
    { RunGuardedReadBench, false },
};
static const int BenchCount = sizeof Benches / sizeof Benches[0];

const char *BenchFilter = nullptr;

int main(int argc, char **argv)
{
    bool chosen[BenchCount] = {};
    bool any = false;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "filter=", 7) == 0) {
            BenchFilter = argv[i] + 7;
            continue;
        }
        int number = atoi(argv[i]);
        if (number >= 1 && number <= BenchCount) {
            chosen[number - 1] = true;
            any = true;
        }
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (BenchFilter)
        printf("With the log window's filter set: %s\n", BenchFilter);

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
