/*
 * Models a sound card's buffer by arithmetic alone: no timer or thread runs here, and the playing
 * position is worked out from the performance counter when a call needs it. Write adds to the
 * bytes given, Advance turns elapsed ticks into bytes played, and CanWrite, IsPlaying and
 * GetOutputTime answer from those two totals. Open must come first, as it sets the byte rate and
 * the clock's starting point.
 */
#include "RealTimeOutput.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace testhost {

namespace {

char gDescription[] = "Morvix real-time output";

// Open and Close come from the player's main thread, the rest mostly
// from the decoding thread.
std::mutex gLock;
long long gFrequency = 0;
int gBytesPerSecond = 0;
long long gWritten = 0;    // bytes since Open or the last Flush
long long gPlayed = 0;     // of those, bytes played
long long gLastClock = 0;  // counter value up to which gPlayed is counted
int gTimeBaseMs = 0;
bool gPaused = false;
// Atomic because RealTimeTrackEndedAt reads it without the lock; 0 means no end yet.
std::atomic<long long> gTrackEndedAt{ 0 };

long long Now()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

// Moves the playing position on to now.  Lock held.
void Advance()
{
    long long now = Now();
    if (!gPaused && gBytesPerSecond > 0 && gFrequency > 0) {
        long long bytes = (now - gLastClock) * gBytesPerSecond / gFrequency;
        // Whole frames of 16-bit stereo at most; the remainder waits.
        bytes -= bytes % 4;
        if (bytes > 0) {
            gPlayed += bytes;
            if (gPlayed > gWritten)
                gPlayed = gWritten;
            // Moves on only by the ticks these bytes took, which keeps the remainder: at 176400
            // bytes and 10,000,000 ticks a second, 1000 ticks give 17 bytes, cut to 16, which use
            // up 907 ticks and leave 93 for the next call.
            gLastClock += bytes * gFrequency / gBytesPerSecond;
        }
        if (gPlayed == gWritten)
            gLastClock = now;   // an empty buffer does not bank time
    } else {
        // Paused time is dropped here, so playing resumes where it stopped.
        gLastClock = now;
    }
}

int Milliseconds(long long bytes)
{
    // After Flush(1000), 88200 bytes at 176400 a second read as 1000 + 500 = 1500 ms.
    return gBytesPerSecond > 0 ? gTimeBaseMs + (int)(bytes * 1000 / gBytesPerSecond) : gTimeBaseMs;
}

int Open(int sr, int nch, int bps, int, int)
{
    std::lock_guard<std::mutex> lock(gLock);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    gFrequency = frequency.QuadPart;
    gBytesPerSecond = sr > 0 && nch > 0 && bps > 0 ? sr * nch * bps / 8 : 0;
    gWritten = 0;
    gPlayed = 0;
    gLastClock = Now();
    gTimeBaseMs = 0;
    gPaused = false;
    gTrackEndedAt = 0;
    return gBytesPerSecond > 0 ? RealTimeBufferMs : -1;
}

void Close()
{
}

int Write(char *, int size)
{
    std::lock_guard<std::mutex> lock(gLock);
    Advance();
    if (size > 0)
        gWritten += size;
    return 0;
}

int CanWrite()
{
    std::lock_guard<std::mutex> lock(gLock);
    Advance();
    // At 176400 bytes a second the limit is 88200 bytes; with 80000 waiting, 8200 are free.
    long long room = (long long)gBytesPerSecond * RealTimeBufferMs / 1000 - (gWritten - gPlayed);
    return room > 0 ? (int)room : 0;
}

int IsPlaying()
{
    std::lock_guard<std::mutex> lock(gLock);
    Advance();
    if (gPlayed < gWritten)
        return 1;
    long long none = 0;
    // Stores the time only while the value is still 0, so later polls keep the first one.
    gTrackEndedAt.compare_exchange_strong(none, Now());
    return 0;
}

int Pause(int state)
{
    std::lock_guard<std::mutex> lock(gLock);
    // Counts the time up to now under the old state before the flag changes.
    Advance();
    bool before = gPaused;
    gPaused = state != 0;
    return before ? 1 : 0;
}

void SetVolume(int)
{
}

void SetPan(int)
{
}

void Flush(int pos)
{
    std::lock_guard<std::mutex> lock(gLock);
    gWritten = 0;
    gPlayed = 0;
    gLastClock = Now();
    gTimeBaseMs = pos;
}

int GetOutputTime()
{
    std::lock_guard<std::mutex> lock(gLock);
    Advance();
    return Milliseconds(gPlayed);
}

int GetWrittenTime()
{
    std::lock_guard<std::mutex> lock(gLock);
    return Milliseconds(gWritten);
}

Out_Module MakeModule()
{
    // The slots not filled below, such as Config and Init, stay null.
    Out_Module module = {};
    module.version = OUT_MODULE_VERSION;
    module.description = gDescription;
    module.id = 0x52544F;   // "RTO"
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

Out_Module gModule = MakeModule();

} // namespace

Out_Module *RealTimeOutModule()
{
    return &gModule;
}

long long RealTimeTrackEndedAt()
{
    return gTrackEndedAt;
}

} // namespace testhost
