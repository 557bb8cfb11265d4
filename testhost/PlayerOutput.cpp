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
long long gBytesPerSecond = 0;
int gBlockAlign = 1;
long long gWritten = 0;     // bytes since Open or the last Flush
long long gPlayed = 0;      // of those, bytes played (real time)
long long gPlayedTotal = 0; // bytes played since the setup
long long gLastClock = 0;   // counter value up to which gPlayed is counted
int gTimeBaseMs = 0;
bool gPaused = false;
int gHoldMs = -1;
bool gOpen = false;         // between a successful Open and Close
int gLastCanWrite = -1;     // the last CanWrite's answer, until the next Write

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

// Counts the call and shows it to the observer.  Lock held.
void Count(OutputFunction function)
{
    gFigures.calls[static_cast<int>(function)]++;
    if (gSetup.observer)
        gSetup.observer(function, gSetup.observerContext);
}

// The formats a sound card takes: whole-byte samples, at most 8 channels,
// up to 768 kHz.  Others (Open(0x7FFFFFF0, 2, 16)) are refused, so that
// no byte rate overflows.
bool IsPlayableFormat(int sr, int nch, int bps)
{
    return sr > 0 && sr <= 768000 && nch > 0 && nch <= 8 && (bps == 8 || bps == 16 || bps == 24 || bps == 32);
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
    Count(OutputFunction::Open);
    if (!IsPlayableFormat(sr, nch, bps)) {
        if (gFigures.refusedOpens++ == 0) {
            gFigures.refusedSampleRate = sr;
            gFigures.refusedChannels = nch;
            gFigures.refusedBitsPerSample = bps;
        }
        return -1;
    }
    // The track's one WAV file, made at its first Open.
    if (!gFigures.opened && !gSetup.wavPath.empty() && !gWav.Open(gSetup.wavPath, sr, nch, bps)) {
        gFigures.wavFailed = true;
        return -1;
    }
    if (gFigures.opened && (sr != gFigures.sampleRate || nch != gFigures.channels || bps != gFigures.bitsPerSample))
        gFigures.otherFormats++;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    gFrequency = frequency.QuadPart;
    gBytesPerSecond = (long long)sr * nch * bps / 8;
    gBlockAlign = nch * bps / 8 > 0 ? nch * bps / 8 : 1;
    gWritten = 0;
    gPlayed = 0;
    gLastClock = Now();
    gTimeBaseMs = 0;
    gPaused = false;
    gOpen = true;
    gFigures.opens++;
    if (!gFigures.opened) {
        gFigures.sampleRate = sr;
        gFigures.channels = nch;
        gFigures.bitsPerSample = bps;
    }
    gFigures.opened = true;
    gFigures.lastSampleRate = sr;
    gFigures.lastChannels = nch;
    gFigures.lastBitsPerSample = bps;
    // The latency: what the output holds before it plays.
    return RealTime() ? RealTimeBufferMs : 0;
}

void Close()
{
    Record("Output::Close", {});
    std::lock_guard<std::mutex> lock(gLock);
    Count(OutputFunction::Close);
    gOpen = false;
    // Whole as it stands; a later Open in the track goes on in it.
    gWav.WriteSizes();
}

int Write(char *data, int size)
{
    Record("Output::Write", { data, size });
    if (++gWriteCount == gHoldAtWrite) {
        SetEvent(gWriteHeld);
        WaitForSingleObject(gWriteRelease, INFINITE);
    }
    std::lock_guard<std::mutex> lock(gLock);
    Count(OutputFunction::Write);
    Advance();
    int room = gLastCanWrite;
    gLastCanWrite = -1;
    if (!data || size <= 0)
        return 0;
    if (!gOpen) {
        (gFigures.opened ? gFigures.writesAfterClose : gFigures.writesBeforeOpen)++;
        gFigures.bytesOutsideOpen += size;
        return 0;
    }
    if (room >= 0 && size > room)
        gFigures.writesOverCanWrite++;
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
    Count(OutputFunction::CanWrite);
    Advance();
    int answer;
    if (gHoldMs >= 0 && Milliseconds(gWritten) >= gHoldMs) {
        answer = 0;
    } else if (!RealTime()) {
        answer = PlayerOutputRoom;
    } else {
        long long room = gBytesPerSecond * RealTimeBufferMs / 1000 - (gWritten - gPlayed);
        answer = room > 0 ? (int)room : 0;
    }
    gLastCanWrite = answer;
    return answer;
}

int IsPlaying()
{
    Record("Output::IsPlaying", {});
    std::lock_guard<std::mutex> lock(gLock);
    Count(OutputFunction::IsPlaying);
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
    Count(OutputFunction::Pause);
    Advance();
    bool before = gPaused;
    gPaused = new_state != 0;
    return before ? 1 : 0;
}

void SetVolume(int v)
{
    Record("Output::SetVolume", { v });
    std::lock_guard<std::mutex> lock(gLock);
    Count(OutputFunction::SetVolume);
    if (v != -666)
        gFigures.volume = v;
}

void SetPan(int p)
{
    Record("Output::SetPan", { p });
    std::lock_guard<std::mutex> lock(gLock);
    Count(OutputFunction::SetPan);
    if (p != -666)
        gFigures.pan = p;
}

void Flush(int pos)
{
    Record("Output::Flush", { pos });
    std::lock_guard<std::mutex> lock(gLock);
    Count(OutputFunction::Flush);
    gWritten = 0;
    gPlayed = 0;
    gLastClock = Now();
    gTimeBaseMs = pos;
}

int GetOutputTime()
{
    Record("Output::GetOutputTime", {});
    std::lock_guard<std::mutex> lock(gLock);
    Count(OutputFunction::GetOutputTime);
    return PositionMs();
}

int GetWrittenTime()
{
    Record("Output::GetWrittenTime", {});
    std::lock_guard<std::mutex> lock(gLock);
    Count(OutputFunction::GetWrittenTime);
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
    gOpen = false;
    gLastCanWrite = -1;
    ResetEvent(gEnded);
    ResetEvent(gWriteHeld);
    ResetEvent(gWriteRelease);
}

const char *OutputFunctionName(OutputFunction function)
{
    static const char *const names[] = { "Open", "Close", "Write", "CanWrite", "IsPlaying", "Pause",
                                         "SetVolume", "SetPan", "Flush", "GetOutputTime", "GetWrittenTime" };
    int index = static_cast<int>(function);
    return index >= 0 && index < static_cast<int>(OutputFunction::Count) ? names[index] : "?";
}

void FinishPlayerOutput()
{
    std::lock_guard<std::mutex> lock(gLock);
    gWav.Finish();
}

bool PlayerOutputStillPlaying()
{
    std::lock_guard<std::mutex> lock(gLock);
    Advance();
    return RealTime() && gPlayed < gWritten;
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
