#include "PlayerOutput.h"

#include "WavFile.h"

#include <atomic>
#include <mutex>

namespace testhost {

namespace {

char gDescription[] = "Morvix stand-in player output";

// Open and Close come from the player's main thread, the rest mostly from
// the decoding thread; the setup is made while neither plays.
std::mutex gLock;
OutputSetup gSetup;
WavWriter gWav;
OutputFigures gFigures;
long long gFrequency = 0;
int gBytesPerSecond = 0;
int gBlockAlign = 1;
long long gWritten = 0;     // bytes since Open or the last Flush
long long gPlayed = 0;      // of those, bytes played (real time)
long long gPlayedTotal = 0; // bytes played since the setup
long long gLastClock = 0;   // counter value up to which gPlayed is counted
int gTimeBaseMs = 0;
bool gPaused = false;
int gHoldMs = -1;

std::atomic<long long> gEndedAt{ 0 };
std::atomic<int> gWriteCount{ 0 };
std::atomic<int> gHoldAtWrite{ 0 };
HANDLE gEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
HANDLE gWriteHeld = CreateEventA(nullptr, TRUE, FALSE, nullptr);
// Auto-reset: each release lets exactly one held write go on.
HANDLE gWriteRelease = CreateEventA(nullptr, FALSE, FALSE, nullptr);

void Record(const char *name, std::initializer_list<CallArg> args)
{
    if (gSetup.journal)
        gSetup.journal->Record(name, args);
}

long long Now()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

bool RealTime()
{
    return gSetup.pace == OutputPace::RealTime;
}

// Moves the playing position on to now.  Lock held.
void Advance()
{
    long long now = Now();
    if (!RealTime()) {
        gLastClock = now;
        return;
    }
    if (!gPaused && gBytesPerSecond > 0 && gFrequency > 0) {
        long long bytes = (now - gLastClock) * gBytesPerSecond / gFrequency;
        // Whole frames at most; the remainder waits.
        bytes -= bytes % gBlockAlign;
        if (bytes > 0) {
            if (gPlayed + bytes > gWritten)
                bytes = gWritten - gPlayed;
            gPlayed += bytes;
            gPlayedTotal += bytes;
            gLastClock += bytes * gFrequency / gBytesPerSecond;
        }
        if (gPlayed == gWritten)
            gLastClock = now;   // an empty buffer does not bank time
    } else {
        gLastClock = now;
    }
}

int Milliseconds(long long bytes)
{
    return gBytesPerSecond > 0 ? gTimeBaseMs + (int)(bytes * 1000 / gBytesPerSecond) : gTimeBaseMs;
}

// The playing position.  Lock held.
int PositionMs()
{
    Advance();
    return Milliseconds(RealTime() ? gPlayed : gWritten);
}

void NoteEnded()
{
    long long none = 0;
    if (gEndedAt.compare_exchange_strong(none, Now()))
        SetEvent(gEnded);
}

int Open(int sr, int nch, int bps, int bufferlenms, int prebufferms)
{
    Record("Output::Open", { sr, nch, bps, bufferlenms, prebufferms });
    std::lock_guard<std::mutex> lock(gLock);
    gWav.Finish();
    if (sr <= 0 || nch <= 0 || bps <= 0)
        return -1;
    if (!gSetup.wavPath.empty() && !gWav.Open(gSetup.wavPath, sr, nch, bps)) {
        gFigures.wavFailed = true;
        return -1;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    gFrequency = frequency.QuadPart;
    gBytesPerSecond = sr * nch * bps / 8;
    gBlockAlign = nch * bps / 8 > 0 ? nch * bps / 8 : 1;
    gWritten = 0;
    gPlayed = 0;
    gLastClock = Now();
    gTimeBaseMs = 0;
    gPaused = false;
    gFigures.opened = true;
    gFigures.sampleRate = sr;
    gFigures.channels = nch;
    gFigures.bitsPerSample = bps;
    // The latency: what the output holds before it plays.
    return RealTime() ? RealTimeBufferMs : 0;
}

void Close()
{
    Record("Output::Close", {});
    std::lock_guard<std::mutex> lock(gLock);
    gWav.Finish();
}

int Write(char *data, int size)
{
    Record("Output::Write", { data, size });
    if (++gWriteCount == gHoldAtWrite) {
        SetEvent(gWriteHeld);
        WaitForSingleObject(gWriteRelease, INFINITE);
    }
    std::lock_guard<std::mutex> lock(gLock);
    Advance();
    if (!data || size <= 0)
        return 0;
    gWav.Append(data, size);
    if (gSetup.tap)
        gSetup.tap(data, size, gSetup.tapContext);
    gWritten += size;
    gFigures.blocks++;
    gFigures.bytes += size;
    return 0;
}

int CanWrite()
{
    Record("Output::CanWrite", {});
    std::lock_guard<std::mutex> lock(gLock);
    Advance();
    if (gHoldMs >= 0 && Milliseconds(gWritten) >= gHoldMs)
        return 0;
    if (!RealTime())
        return PlayerOutputRoom;
    long long room = (long long)gBytesPerSecond * RealTimeBufferMs / 1000 - (gWritten - gPlayed);
    return room > 0 ? (int)room : 0;
}

int IsPlaying()
{
    Record("Output::IsPlaying", {});
    std::lock_guard<std::mutex> lock(gLock);
    Advance();
    if (RealTime() && gPlayed < gWritten)
        return 1;
    NoteEnded();
    return 0;
}

int Pause(int new_state)
{
    Record("Output::Pause", { new_state });
    std::lock_guard<std::mutex> lock(gLock);
    Advance();
    bool before = gPaused;
    gPaused = new_state != 0;
    return before ? 1 : 0;
}

void SetVolume(int v)
{
    Record("Output::SetVolume", { v });
    std::lock_guard<std::mutex> lock(gLock);
    if (v != -666)
        gFigures.volume = v;
}

void SetPan(int p)
{
    Record("Output::SetPan", { p });
    std::lock_guard<std::mutex> lock(gLock);
    if (p != -666)
        gFigures.pan = p;
}

void Flush(int pos)
{
    Record("Output::Flush", { pos });
    std::lock_guard<std::mutex> lock(gLock);
    gWritten = 0;
    gPlayed = 0;
    gLastClock = Now();
    gTimeBaseMs = pos;
}

int GetOutputTime()
{
    Record("Output::GetOutputTime", {});
    std::lock_guard<std::mutex> lock(gLock);
    return PositionMs();
}

int GetWrittenTime()
{
    Record("Output::GetWrittenTime", {});
    std::lock_guard<std::mutex> lock(gLock);
    return Milliseconds(gWritten);
}

Out_Module MakeModule()
{
    Out_Module module = {};
    module.version = OUT_MODULE_VERSION;
    module.description = gDescription;
    module.id = 0x4D4F5250;   // "MORP"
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

Out_Module *PlayerOutModule()
{
    return &gModule;
}

Out_Module *RealTimePlayerOutModule()
{
    OutputSetup setup;
    setup.pace = OutputPace::RealTime;
    SetUpPlayerOutput(setup);
    return &gModule;
}

void SetUpPlayerOutput(const OutputSetup &setup)
{
    std::lock_guard<std::mutex> lock(gLock);
    gWav.Finish();
    gSetup = setup;
    gFigures = OutputFigures();
    gBytesPerSecond = 0;
    gWritten = 0;
    gPlayed = 0;
    gPlayedTotal = 0;
    gTimeBaseMs = 0;
    gPaused = false;
    gHoldMs = -1;
    gEndedAt = 0;
    gWriteCount = 0;
    gHoldAtWrite = 0;
    ResetEvent(gEnded);
    ResetEvent(gWriteHeld);
    ResetEvent(gWriteRelease);
}

OutputFigures PlayerOutputFigures()
{
    std::lock_guard<std::mutex> lock(gLock);
    return gFigures;
}

int PlayerOutputPositionMs()
{
    std::lock_guard<std::mutex> lock(gLock);
    return PositionMs();
}

long long PlayerOutputProgress()
{
    std::lock_guard<std::mutex> lock(gLock);
    Advance();
    return gFigures.bytes + gPlayedTotal;
}

void HoldPlayerOutputAt(int timeMs)
{
    std::lock_guard<std::mutex> lock(gLock);
    gHoldMs = timeMs;
}

HANDLE PlayerOutputEndedEvent()
{
    return gEnded;
}

long long PlayerOutputEndedAt()
{
    return gEndedAt;
}

void HoldAtWrite(int number)
{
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

} // namespace testhost
