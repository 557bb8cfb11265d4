#include "ToneSignal.h"

#include "ToneTrack.h"

short ToneSample(int frequency, int frame, int channel)
{
    // Where the frame falls in its period, in steps of 1/44100 period.
    const long long period = ToneSampleRate;
    const long long half = period / 2;
    long long phase = (static_cast<long long>(frame) * frequency + (channel == 1 ? period / 4 : 0)) % period;
    long long sign = 1;
    if (phase >= half) {
        phase -= half;
        sign = -1;
    }
    // Bhaskara's approximation of sin(pi * p / P), good to a fraction of
    // a percent: 16 p (P - p) / (5 P^2 - 4 p (P - p)).
    long long product = phase * (half - phase);
    long long value = ToneAmplitude * 16 * product / (5 * half * half - 4 * product);
    return static_cast<short>(sign * value);
}

void FillToneBlock(int frequency, int first, int frames, short *samples)
{
    for (int frame = 0; frame < frames; frame++) {
        for (int channel = 0; channel < ToneChannels; channel++)
            samples[frame * ToneChannels + channel] = ToneSample(frequency, first + frame, channel);
    }
}
