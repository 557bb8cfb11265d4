#include "Stopwatch.h"

#include <algorithm>

long long CounterNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double CounterFrequency()
{
    static double gFrequency = 0;
    if (gFrequency == 0) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        gFrequency = (double)frequency.QuadPart;
    }
    return gFrequency;
}

double TicksToMicroseconds(double ticks)
{
    return ticks * 1e6 / CounterFrequency();
}

double TicksToNanoseconds(double ticks)
{
    return ticks * 1e9 / CounterFrequency();
}

double CounterReadCost()
{
    // Many single pairs, since one read costs about as much as one tick
    // under Wine and a single pair says little.
    const int Pairs = 200000;
    std::vector<double> samples(Pairs);
    for (int i = 0; i < Pairs; i++) {
        long long start = CounterNow();
        long long end = CounterNow();
        samples[i] = (double)(end - start);
    }
    // The mean, not the median: with ticks as coarse as one read, the
    // median is 0 or 1 and hides the true fraction.
    double sum = 0;
    for (double sample : samples)
        sum += sample;
    return sum / Pairs;
}

double Percentile(std::vector<double> &samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    size_t index = (size_t)(fraction * (double)(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}
