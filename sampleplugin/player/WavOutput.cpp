/*
 * Turns the calls of an output plug-in into a WAV file, with a journal entry for each call.
 * SetWavFile names the file, Open writes a header with a data size of zero, Write appends samples,
 * and Close or the next Open patches the sizes. The file, the byte counts and the time base are
 * shared under gOutputLock, while the write count and the hold number are atomics, so a write can
 * wait on an event without the lock. That wait lets a test stop the decoding thread at a chosen
 * write and make other calls meanwhile.
 */
#include "WavOutput.h"

#include "FakePlayer.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace sampleplayer {

const int WavHeaderBytes = 44;

// The file and the times belong to whichever thread calls: Open and
// Close come from the player's main thread, Write from the decoding
// thread.
static std::mutex gOutputLock;
static std::string gWavPath;
static FILE *gFile = nullptr;
// Stays 0 until an Open has created a file, so ElapsedMs tests it before it divides.
static int gBytesPerSecond = 0;
static long long gDataBytes = 0;
static long long gBytesSinceFlush = 0;
static int gTimeBaseMs = 0;
static int gPaused = 0;

static std::atomic<int> gWriteCount{ 0 };
static std::atomic<int> gHoldAtWrite{ 0 };
static HANDLE gTrackEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
static HANDLE gWriteHeld = CreateEventA(nullptr, TRUE, FALSE, nullptr);
// Auto-reset: each release lets exactly one held write go on.
static HANDLE gWriteRelease = CreateEventA(nullptr, FALSE, FALSE, nullptr);

static char gDescription[] = "Morvix sample WAV writer";

// Works by shifts, so the machine's own byte order does not matter: 44100 is 0xAC44 and goes out
// in four bytes as 44 AC 00 00.
static void PutLittleEndian(unsigned char *at, unsigned int value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A canonical PCM header; the two sizes are right once dataBytes is.
static void FillWavHeader(unsigned char *header, int sr, int nch, int bps, unsigned int dataBytes)
{
    // Bytes for one sample of all channels: 16-bit stereo gives 2 * 16 / 8 = 4, which at 44100 Hz
    // makes the byte rate below 176400.
    int blockAlign = nch * bps / 8;
    memcpy(header, "RIFF", 4);
    // The RIFF size leaves out the tag and this field: 44 - 8 = 36 header bytes, plus the data.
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

// Puts the final sizes into the header and closes the file.  Lock held.
static void FinishFile()
{
    if (!gFile)
        return;
    unsigned char sizes[4];
    PutLittleEndian(sizes, static_cast<unsigned int>(36 + gDataBytes), 4);
    // Offsets 4 and 40 are the size fields that FillWavHeader filled for no data. The seeks leave
    // the position inside the header, so the file is closed next and not written to again.
    fseek(gFile, 4, SEEK_SET);
    fwrite(sizes, 1, 4, gFile);
    PutLittleEndian(sizes, static_cast<unsigned int>(gDataBytes), 4);
    fseek(gFile, 40, SEEK_SET);
    fwrite(sizes, 1, 4, gFile);
    fclose(gFile);
    gFile = nullptr;
}

static int ElapsedMs()
{
    if (gBytesPerSecond == 0)
        return gTimeBaseMs;
    // At 176400 bytes a second, 88200 bytes since a Flush to 60000 give 60000 + 500 = 60500 ms.
    // The product is taken in 64 bits, since it passes the int range after about 2 MB.
    return gTimeBaseMs + static_cast<int>(gBytesSinceFlush * 1000 / gBytesPerSecond);
}

static int Open(int sr, int nch, int bps, int bufferlenms, int prebufferms)
{
    testhost::Fakes().journal.Record("Output::Open", { sr, nch, bps, bufferlenms, prebufferms });
    std::lock_guard<std::mutex> lock(gOutputLock);
    // A file left open by an earlier Open gets its sizes before its handle is replaced, even if
    // the new format is then refused.
    FinishFile();
    if (gWavPath.empty() || sr <= 0 || nch <= 0 || bps <= 0)
        return -1;
    gFile = fopen(gWavPath.c_str(), "wb");
    if (!gFile)
        return -1;
    unsigned char header[WavHeaderBytes];
    FillWavHeader(header, sr, nch, bps, 0);
    fwrite(header, 1, sizeof header, gFile);
    gBytesPerSecond = sr * nch * bps / 8;
    gDataBytes = 0;
    gBytesSinceFlush = 0;
    gTimeBaseMs = 0;
    gPaused = 0;
    return 0;   // nothing is buffered, so no latency
}

static void Close()
{
    testhost::Fakes().journal.Record("Output::Close", {});
    std::lock_guard<std::mutex> lock(gOutputLock);
    FinishFile();
}

static int Write(char *data, int size)
{
    testhost::Fakes().journal.Record("Output::Write", { data, size });
    // Counted ahead of the argument checks, so a write that stores nothing has its number too. The
    // first write is 1, so a hold of 0 holds none.
    if (++gWriteCount == gHoldAtWrite) {
        SetEvent(gWriteHeld);
        // Waits before gOutputLock is taken: with the lock held, a Close, Flush or time query from
        // the main thread would block until the release.
        WaitForSingleObject(gWriteRelease, INFINITE);
    }
    std::lock_guard<std::mutex> lock(gOutputLock);
    if (!gFile || !data || size <= 0)
        return 0;
    fwrite(data, 1, size, gFile);
    // The two counts part at a Flush: this one goes on to size the whole file, the other restarts
    // for the clock.
    gDataBytes += size;
    gBytesSinceFlush += size;
    return 0;
}

static int CanWrite()
{
    testhost::Fakes().journal.Record("Output::CanWrite", {});
    return WavOutputRoom;
}

static int IsPlaying()
{
    testhost::Fakes().journal.Record("Output::IsPlaying", {});
    SetEvent(gTrackEnded);
    return 0;   // what was written is in the file: nothing left to play
}

static int Pause(int new_state)
{
    testhost::Fakes().journal.Record("Output::Pause", { new_state });
    std::lock_guard<std::mutex> lock(gOutputLock);
    int before = gPaused;
    // The state is just kept for the next caller; Write does not look at it.
    gPaused = new_state;
    return before;
}

static void SetVolume(int v)
{
    testhost::Fakes().journal.Record("Output::SetVolume", { v });
}

static void SetPan(int p)
{
    testhost::Fakes().journal.Record("Output::SetPan", { p });
}

static void Flush(int pos)
{
    testhost::Fakes().journal.Record("Output::Flush", { pos });
    std::lock_guard<std::mutex> lock(gOutputLock);
    // Samples already written stay in the file; a seek moves the clock alone.
    gTimeBaseMs = pos;
    gBytesSinceFlush = 0;
}

static int GetOutputTime()
{
    testhost::Fakes().journal.Record("Output::GetOutputTime", {});
    std::lock_guard<std::mutex> lock(gOutputLock);
    return ElapsedMs();
}

static int GetWrittenTime()
{
    testhost::Fakes().journal.Record("Output::GetWrittenTime", {});
    std::lock_guard<std::mutex> lock(gOutputLock);
    return ElapsedMs();
}

static Out_Module MakeWavOutModule()
{
    Out_Module module = {};
    module.version = OUT_MODULE_VERSION;
    module.description = gDescription;
    module.id = 0x574156;   // "WAV"
    module.hDllInstance = GetModuleHandleA(nullptr);
    module.Open = Open;
    module.Close = Close;
    module.Write = Write;
    module.CanWrite = CanWrite;
    module.IsPlaying = IsPlaying;
    module.Pause = Pause;
    module.SetVolume = SetVolume;
    module.SetPan = SetPan;
    module.Flush = Flush;
    module.GetOutputTime = GetOutputTime;
    module.GetWrittenTime = GetWrittenTime;
    return module;
}

static Out_Module gWavOutModule = MakeWavOutModule();

Out_Module *WavOutModule()
{
    return &gWavOutModule;
}

void SetWavFile(const std::string &path)
{
    std::lock_guard<std::mutex> lock(gOutputLock);
    gWavPath = path;
}

HANDLE TrackEndedEvent()
{
    return gTrackEnded;
}

void HoldAtWrite(int number)
{
    // Cleared before the number is stored: in the other order a write could reach its number first
    // and have its signal wiped.
    ResetEvent(gWriteHeld);
    gHoldAtWrite = number;
}

HANDLE WriteHeldEvent()
{
    return gWriteHeld;
}

void ReleaseHeldWrite()
{
    SetEvent(gWriteRelease);
}

void ResetWavOutput()
{
    // This does not wake a held write, which goes on waiting for ReleaseHeldWrite.
    gWriteCount = 0;
    gHoldAtWrite = 0;
    ResetEvent(gTrackEnded);
    ResetEvent(gWriteHeld);
    ResetEvent(gWriteRelease);
}

} // namespace sampleplayer
