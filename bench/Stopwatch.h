// Timing for the benchmarks: the performance counter, the cost of reading
// it, and the order statistics of a set of samples.
#pragma once

#include <windows.h>

#include <vector>

// The performance counter's current value, in ticks.
long long CounterNow();
// Ticks per second.
double CounterFrequency();
double TicksToMicroseconds(double ticks);
double TicksToNanoseconds(double ticks);

// The mean number of ticks between two back-to-back counter reads: what
// one timed call gains from the reads around it.
double CounterReadCost();

// The value below which the given fraction (0 to 1) of the samples lie.
// Sorts the samples.
double Percentile(std::vector<double> &samples, double fraction);
