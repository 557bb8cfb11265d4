// Reading back what the WAV writer wrote: the whole file, or its format
// and samples from the canonical 44-byte PCM header.
#pragma once

#include <string>
#include <vector>

namespace sampleplayer {

struct WavFile {
    int sampleRate;
    int channels;
    int bitsPerSample;
    std::vector<unsigned char> data;   // the sample bytes after the header
};

// Every byte of the file; empty when it cannot be read.
std::vector<unsigned char> ReadWholeFile(const std::string &path);

// False unless the file has a PCM header whose sizes match the file.
bool ReadWavFile(const std::string &path, WavFile *wav);

// The 16-bit samples of the data, interleaved as they stand.
std::vector<short> WavSamples(const WavFile &wav);

} // namespace sampleplayer
