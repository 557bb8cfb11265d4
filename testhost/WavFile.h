// WAV files of 16-bit (or any whole-byte) PCM, as the stand-in player's
// output and the command-line player's decoder write them, and reading
// them back: the canonical 44-byte header, then the samples.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testhost {

// A WAV file being written: the header goes first with sizes of 0, the
// samples after it, and Finish puts the sizes in and closes the file.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter() { Finish(); }
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    // Creates (or replaces) the file; false when it cannot be created or
    // the format is not one.
    bool Open(const std::wstring &path, int sampleRate, int channels, int bitsPerSample);
    void Append(const char *data, int size);
    void Finish();
    // Puts the sizes in so far and keeps the file open for more samples.
    void WriteSizes();
    bool IsOpen() const { return file_ != nullptr; }

private:
    FILE *file_ = nullptr;
    unsigned long long dataBytes_ = 0;
};

struct WavFile {
    int sampleRate;
    int channels;
    int bitsPerSample;
    std::vector<unsigned char> data;   // the sample bytes after the header
};

// Every byte of the file (a UTF-8 name); empty when it cannot be read.
std::vector<unsigned char> ReadWholeFile(const std::string &path);

// False unless the file has a PCM header whose sizes match the file.
bool ReadWavFile(const std::string &path, WavFile *wav);

// The 16-bit samples of the data, interleaved as they stand.
std::vector<short> WavSamples(const WavFile &wav);

} // namespace testhost
