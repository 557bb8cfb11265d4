/*
 * Writes PCM WAV files piece by piece and reads them back strictly. A WavWriter starts with a
 * header for zero bytes, counts what Append adds, and overwrites the two size fields later, since
 * the length is unknown at the start. The reader accepts just the 44-byte layout that
 * FillWavHeader produces, and both directions go through the same little-endian helpers.
 */
#include "WavFile.h"

#include "Utf8Text.h"

#include <cstring>

namespace testhost {

const int WavHeaderBytes = 44;

// Stores the lowest byte first, whatever the machine's own order: 44100 (0xAC44) in 4 bytes
// becomes 44 AC 00 00.
static void PutLittleEndian(unsigned char *at, unsigned int value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A canonical PCM header; the two sizes are right once dataBytes is.
static void FillWavHeader(unsigned char *header, int sr, int nch, int bps, unsigned int dataBytes)
{
    // Bytes per sample frame: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate of 176400.
    int blockAlign = nch * bps / 8;
    memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes, hence 44 - 8 = 36 plus the data.
    PutLittleEndian(header + 4, 36 + dataBytes, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    PutLittleEndian(header + 16, 16, 4);
    PutLittleEndian(header + 20, 1, 2);   // PCM
    PutLittleEndian(header + 22, nch, 2);
    PutLittleEndian(header + 24, sr, 4);
    PutLittleEndian(header + 28, sr * blockAlign, 4);
    PutLittleEndian(header + 32, blockAlign, 2);
    PutLittleEndian(header + 34, bps, 2);
    memcpy(header + 36, "data", 4);
    PutLittleEndian(header + 40, dataBytes, 4);
}

bool WavWriter::Open(const std::wstring &path, int sampleRate, int channels, int bitsPerSample)
{
    // A file still open from an earlier Open is completed first, even if the new arguments are
    // then refused.
    Finish();
    if (path.empty() || sampleRate <= 0 || channels <= 0 || bitsPerSample <= 0 || bitsPerSample % 8)
        return false;
    file_ = _wfopen(path.c_str(), L"wb");
    if (!file_)
        return false;
    unsigned char header[WavHeaderBytes];
    FillWavHeader(header, sampleRate, channels, bitsPerSample, 0);
    fwrite(header, 1, sizeof header, file_);
    dataBytes_ = 0;
    return true;
}

void WavWriter::Append(const char *data, int size)
{
    if (!file_ || !data || size <= 0)
        return;
    fwrite(data, 1, size, file_);
    dataBytes_ += size;
}

void WavWriter::Finish()
{
    if (!file_)
        return;
    // The sizes must go in before fclose, while the file can still be written.
    WriteSizes();
    fclose(file_);
    file_ = nullptr;
}

void WavWriter::WriteSizes()
{
    if (!file_)
        return;
    unsigned char sizes[4];
    PutLittleEndian(sizes, static_cast<unsigned int>(36 + dataBytes_), 4);
    fseek(file_, 4, SEEK_SET);
    fwrite(sizes, 1, 4, file_);
    PutLittleEndian(sizes, static_cast<unsigned int>(dataBytes_), 4);
    fseek(file_, 40, SEEK_SET);
    fwrite(sizes, 1, 4, file_);
    // Back to the end, or the next Append would overwrite samples just after the header; the flush
    // lets other readers of the file see the sizes so far.
    fseek(file_, 0, SEEK_END);
    fflush(file_);
}

static unsigned int LittleEndian(const unsigned char *at, int bytes)
{
    unsigned int value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = (value << 8) | at[i];
    return value;
}

std::vector<unsigned char> ReadWholeFile(const std::string &path)
{
    std::vector<unsigned char> bytes;
    FILE *file = _wfopen(WideFromUtf8(path).c_str(), L"rb");
    if (!file)
        return bytes;
    unsigned char chunk[4096];
    size_t got;
    // Ends at the end of the file or at a read error, so whatever was read before an error is
    // still returned.
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(file);
    return bytes;
}

bool ReadWavFile(const std::string &path, WavFile *wav)
{
    std::vector<unsigned char> bytes = ReadWholeFile(path);
    // Guards the fixed offsets below and keeps the subtractions from the file's size from
    // wrapping.
    if (bytes.size() < 44)
        return false;
    const unsigned char *h = bytes.data();
    if (memcmp(h, "RIFF", 4) != 0 || memcmp(h + 8, "WAVEfmt ", 8) != 0 ||
        memcmp(h + 36, "data", 4) != 0)
        return false;
    if (LittleEndian(h + 16, 4) != 16 || LittleEndian(h + 20, 2) != 1)
        return false;
    size_t dataBytes = LittleEndian(h + 40, 4);
    // Both sizes must match exactly, so a file with a further chunk after the data, or one whose
    // sizes were never put in after samples were written, is refused. Up to here wav is untouched.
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
    // An odd last byte is dropped. The cast restores the sign: bytes FE FF read as 0xFFFE, which
    // becomes -2.
    std::vector<short> samples(wav.data.size() / 2);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<short>(LittleEndian(&wav.data[2 * i], 2));
    return samples;
}

} // namespace testhost
