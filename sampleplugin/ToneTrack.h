// A tone "track": its file name says what to play, as in
// "C:\Music\440hz_300ms.tone" (440 Hz for 300 milliseconds).  There is
// no need for the file to exist; the name is the whole track.
#pragma once

#include <cstddef>

const int ToneSampleRate = 44100;
const int ToneChannels = 2;
const int ToneBitsPerSample = 16;
const int ToneFrameBytes = ToneChannels * ToneBitsPerSample / 8;

const int LowestToneFrequency = 1;
const int HighestToneFrequency = 20000;
const int LongestToneMs = 60 * 60 * 1000;

struct ToneTrack {
    int frequency;   // Hz
    int lengthMs;
};

// True when the last part of the path reads "<frequency>hz_<length>ms.tone"
// (any case) with values in range; the track is filled only then.
bool ParseToneName(const char *path, ToneTrack *track);

// Sample frames in the whole track.
int ToneTrackFrames(const ToneTrack &track);

// The title that the player shows, as in "Tone 440 Hz, 300 ms"; cut to
// fit `size` bytes with its terminator.
void FormatToneTitle(const ToneTrack &track, char *title, size_t size);
