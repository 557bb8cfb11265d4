// The samples of a tone: 16-bit stereo at 44100 Hz, the right channel a
// quarter period ahead of the left.  Computed with integers only, so that
// the plug-in and a test that checks its output get the same bits from
// any compiler.
#pragma once

const int ToneAmplitude = 12000;

// The sample of one channel (0 left, 1 right) at a frame of the track.
short ToneSample(int frequency, int frame, int channel);

// Fills `frames` interleaved frames, starting at frame `first`.
void FillToneBlock(int frequency, int first, int frames, short *samples);
