/*
 * Reads a WAV file back and accepts one plain layout: a 44-byte header with a 16-byte PCM format
 * chunk, then the samples. ReadWavFile checks the bytes that ReadWholeFile collects and copies out
 * the data, which WavSamples joins into 16-bit values.
 */
#include "WavFile.h"

#include <cstdio>
#include <cstring>

namespace sampleplayer {

static unsigned int LittleEndian(const unsigned char *at, int bytes)
{
    // Goes from the last byte down: 44 AC 00 00 gives 0xAC44, which is 44100.
    unsigned int value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = (value << 8) | at[i];
    return value;
}

std::vector<unsigned char> ReadWholeFile(const std::string &path)
{
    std::vector<unsigned char> bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    unsigned char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(file);
    return bytes;
}

bool ReadWavFile(const std::string &path, WavFile *wav)
{
    std::vector<unsigned char> bytes = ReadWholeFile(path);
    // A file that could not be opened comes back empty and fails here too.
    if (bytes.size() < 44)
        return false;
    const unsigned char *h = bytes.data();
    if (memcmp(h, "RIFF", 4) != 0 || memcmp(h + 8, "WAVEfmt ", 8) != 0 ||
        memcmp(h + 36, "data", 4) != 0)
        return false;
    if (LittleEndian(h + 16, 4) != 16 || LittleEndian(h + 20, 2) != 1)
        return false;
    size_t dataBytes = LittleEndian(h + 40, 4);
    // Both sizes must match the file exactly: 52920 data bytes need a file of 52964 and a RIFF
    // size of 52956.
    if (LittleEndian(h + 4, 4) != bytes.size() - 8 || dataBytes != bytes.size() - 44)
        return false;
    wav->channels = static_cast<int>(LittleEndian(h + 22, 2));
    wav->sampleRate = static_cast<int>(LittleEndian(h + 24, 4));
    wav->bitsPerSample = static_cast<int>(LittleEndian(h + 34, 2));
    wav->data.assign(bytes.begin() + 44, bytes.end());
    return true;
}

std::vector<short> WavSamples(const WavFile &wav)
{
    // An odd last byte is dropped.
    std::vector<short> samples(wav.data.size() / 2);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<short>(LittleEndian(&wav.data[2 * i], 2));
    return samples;
}

} // namespace sampleplayer
