// The benchmarks.  Each prints its figures as a ratio against a
// baseline measured in the same run, with the absolute numbers beside it,
// and returns false when a figure misses its target.
#pragma once

// The log window's filter the benchmarks run with ("filter=TERMS" on the
// command line), or null for none.
extern const char *BenchFilter;

bool RunRelayOverheadBench();
bool RunCallerCostBench();
bool RunListBoxCostBench();
bool RunMemoryBench();
bool RunResponsivenessBench();
bool RunPlayerSideBench();
bool RunQuitBench();
bool RunPlayerThreadBench();
bool RunGuardedReadBench();
