#include "TrackWatch.h"

#include "PlayerOutput.h"
#include "PlayerWindow.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

enum CoreFunction {
    CoreSAVSAInit, CoreSAVSADeInit, CoreSAAddPCMData, CoreSAGetMode, CoreSAAdd, CoreVSAAddPCMData,
    CoreVSAGetMode, CoreVSAAdd, CoreVSASetInfo, CoreDspIsActive, CoreDspDoSamples, CoreSetInfo, CoreCount
};
const char *const CoreNames[CoreCount] = {
    "SAVSAInit", "SAVSADeInit", "SAAddPCMData", "SAGetMode", "SAAdd", "VSAAddPCMData",
    "VSAGetMode", "VSAAdd", "VSASetInfo", "dsp_isactive", "dsp_dosamples", "SetInfo",
};

// A rule of the player's: its name and the call that broke it.
enum Rule {
    WriteOverCanWrite, WriteBeforeOpen, WriteAfterClose, FormatDiffers, VisBeforeInit, VisAfterDeInit,
    EndOfTrackTwice, EndOfTrackWhilePlaying, EndOfTrackSent, CallAfterStop, ThreadAfterStop,
    OutputTimeBack, LengthDiffers, SetInfoOutOfRange, RuleCount
};
struct RuleName {
    const char *name;
    const char *call;
};
const RuleName Rules[RuleCount] = {
    { "write-over-canwrite", "Output::Write" },
    { "write-before-open", "Output::Write" },
    { "write-after-close", "Output::Write" },
    { "format-differs", "Output::Open" },
    { "vis-before-init", "Core::SAAddPCMData" },
    { "vis-after-deinit", "Core::SAAddPCMData" },
    { "end-of-track-twice", "WM_USER+2" },
    { "end-of-track-while-playing", "WM_USER+2" },
    { "end-of-track-sent", "WM_USER+2" },
    { "call-after-stop", "any" },
    { "thread-after-stop", "Input::Stop" },
    { "output-time-back", "Input::GetOutputTime" },
    { "length-differs", "Input::GetLength" },
    { "setinfo-out-of-range", "Core::SetInfo" },
};

struct IpcCount {
    long long number;
    long long count;
};

std::mutex gLock;
DWORD gMainThread = 0;
long long gCore[CoreCount];
std::vector<IpcCount> gIpc;
std::vector<DWORD> gThreads;          // threads other than the player's that called it
std::vector<DWORD> gThreadsBefore;    // the process's threads as the track began
std::vector<DWORD> gRunThreads;       // the plug-in's threads of every track so far
long long gBroken[RuleCount];
const char *gVisCall = nullptr;       // the first visualisation call out of its time
int gVisState = 0;                    // 0 before SAVSAInit, 1 after it, 2 after SAVSADeInit
bool gStopReturned = false;
int gEndOfTrack = 0;
int gLastOutputTime = -1;
int gUnknown = 0;
std::string gUnknownNumbers;
int gThreadsAfterStop = 0;

// A call of the plug-in's into the player.  Lock held.
void NoteCaller()
{
    DWORD thread = GetCurrentThreadId();
    if (thread != gMainThread) {
        bool known = false;
        for (DWORD seen : gThreads)
            known = known || seen == thread;
        if (!known && gThreads.size() < 256)
            gThreads.push_back(thread);
    }
    if (gStopReturned && thread != gMainThread)
        gBroken[CallAfterStop]++;
}

void NoteCore(CoreFunction function)
{
    std::lock_guard<std::mutex> lock(gLock);
    gCore[function]++;
    NoteCaller();
    switch (function) {
    case CoreSAVSAInit:
        gVisState = 1;
        break;
    case CoreSAVSADeInit:
        gVisState = 2;
        break;
    case CoreSAAddPCMData:
    case CoreSAAdd:
    case CoreVSAAddPCMData:
    case CoreVSAAdd:
        if (gVisState != 1) {
            gBroken[gVisState == 0 ? VisBeforeInit : VisAfterDeInit]++;
            if (!gVisCall)
                gVisCall = CoreNames[function];
        }
        break;
    default:
        break;
    }
}

void SAVSAInit(int, int) { NoteCore(CoreSAVSAInit); }
void SAVSADeInit() { NoteCore(CoreSAVSADeInit); }
void SAAddPCMData(void *, int, int, int) { NoteCore(CoreSAAddPCMData); }
int SAGetMode()
{
    NoteCore(CoreSAGetMode);
    return 0;
}
void SAAdd(void *, int, int) { NoteCore(CoreSAAdd); }
void VSAAddPCMData(void *, int, int, int) { NoteCore(CoreVSAAddPCMData); }
int VSAGetMode(int *specNch, int *waveNch)
{
    NoteCore(CoreVSAGetMode);
    if (specNch)
        *specNch = 0;
    if (waveNch)
        *waveNch = 0;
    return 0;
}
void VSAAdd(void *, int) { NoteCore(CoreVSAAdd); }
void VSASetInfo(int, int) { NoteCore(CoreVSASetInfo); }
int dsp_isactive()
{
    NoteCore(CoreDspIsActive);
    return 0;
}
int dsp_dosamples(short int *, int numsamples, int, int, int)
{
    NoteCore(CoreDspDoSamples);
    return numsamples;
}

// -1 leaves a value as it was; a rate of 0 kHz or above 768 kHz and a
// negative bitrate are no stream's.
void SetInfo(int bitrate, int srate, int stereo, int)
{
    NoteCore(CoreSetInfo);
    bool bad = bitrate < -1 || srate == 0 || srate < -1 || srate > 768;
    if (bad) {
        std::lock_guard<std::mutex> lock(gLock);
        gBroken[SetInfoOutOfRange]++;
    }
    testhost::SetPlayerInfo(bitrate, srate, stereo);
}

void ObserveQuery(LPARAM number, bool known, void *)
{
    std::lock_guard<std::mutex> lock(gLock);
    NoteCaller();
    bool counted = false;
    for (IpcCount &ipc : gIpc) {
        if (ipc.number == (long long)number) {
            ipc.count++;
            counted = true;
        }
    }
    if (!counted && gIpc.size() < 256)
        gIpc.push_back({ (long long)number, 1 });
    if (!known) {
        gUnknown++;
        if (!counted)
            gUnknownNumbers += (gUnknownNumbers.empty() ? "" : ",") + std::to_string((long long)number);
    }
}

void ObserveEndOfTrack(bool posted, void *)
{
    bool playing = testhost::PlayerOutputStillPlaying();
    std::lock_guard<std::mutex> lock(gLock);
    NoteCaller();
    if (++gEndOfTrack > 1)
        gBroken[EndOfTrackTwice]++;
    if (!posted)
        gBroken[EndOfTrackSent]++;
    if (playing)
        gBroken[EndOfTrackWhilePlaying]++;
}

const testhost::PlayerWindowObserver gWindowObserver = { ObserveQuery, ObserveEndOfTrack, nullptr };

std::vector<DWORD> ProcessThreads()
{
    std::vector<DWORD> threads;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return threads;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            threads.push_back(entry.th32ThreadID);
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return threads;
}

bool Contains(const std::vector<DWORD> &threads, DWORD thread)
{
    for (DWORD seen : threads) {
        if (seen == thread)
            return true;
    }
    return false;
}

// Threads that came since the track began (the plug-in's), added to those
// that called the player.  Lock held.
void NoteNewThreads()
{
    for (DWORD thread : ProcessThreads()) {
        if (thread != gMainThread && !Contains(gThreadsBefore, thread) && !Contains(gThreads, thread) &&
            gThreads.size() < 256)
            gThreads.push_back(thread);
    }
}

int RunningThreads(const std::vector<DWORD> &threads)
{
    int running = 0;
    for (DWORD id : threads) {
        HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
        if (!thread)
            continue;
        if (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT)
            running++;
        CloseHandle(thread);
    }
    return running;
}

// Keeps the track's threads among the run's.  Lock held.
void KeepRunThreads()
{
    for (DWORD thread : gThreads) {
        if (!Contains(gRunThreads, thread) && gRunThreads.size() < 1024)
            gRunThreads.push_back(thread);
    }
}

} // namespace

void ObserveOutputCall(testhost::OutputFunction, void *)
{
    // Called under the output's lock: only the caller is noted.
    std::lock_guard<std::mutex> lock(gLock);
    NoteCaller();
}

void InstallPlayerCallbacks(In_Module *module)
{
    gMainThread = GetCurrentThreadId();
    module->SAVSAInit = SAVSAInit;
    module->SAVSADeInit = SAVSADeInit;
    module->SAAddPCMData = SAAddPCMData;
    module->SAGetMode = SAGetMode;
    module->SAAdd = SAAdd;
    module->VSAAddPCMData = VSAAddPCMData;
    module->VSAGetMode = VSAGetMode;
    module->VSAAdd = VSAAdd;
    module->VSASetInfo = VSASetInfo;
    module->dsp_isactive = dsp_isactive;
    module->dsp_dosamples = dsp_dosamples;
    module->SetInfo = SetInfo;
    testhost::ObservePlayerWindow(&gWindowObserver);
}

int ThreadsRunningAfterQuit()
{
    std::vector<DWORD> threads;
    {
        std::lock_guard<std::mutex> lock(gLock);
        KeepRunThreads();
        threads = gRunThreads;
    }
    DWORD start = GetTickCount();
    int running = RunningThreads(threads);
    while (running > 0 && GetTickCount() - start < 100) {
        Sleep(5);
        running = RunningThreads(threads);
    }
    return running;
}

void StartTrackWatch()
{
    std::vector<DWORD> before = ProcessThreads();
    std::lock_guard<std::mutex> lock(gLock);
    KeepRunThreads();
    for (long long &count : gCore)
        count = 0;
    for (long long &count : gBroken)
        count = 0;
    gIpc.clear();
    gThreads.clear();
    gThreadsBefore = before;
    gVisCall = nullptr;
    gVisState = 0;
    gStopReturned = false;
    gEndOfTrack = 0;
    gLastOutputTime = -1;
    gUnknown = 0;
    gUnknownNumbers.clear();
    gThreadsAfterStop = 0;
}

void NoteOutputTime(int ms)
{
    std::lock_guard<std::mutex> lock(gLock);
    if (gLastOutputTime >= 0 && ms < gLastOutputTime)
        gBroken[OutputTimeBack]++;
    gLastOutputTime = ms;
    NoteNewThreads();
}

void NoteSeek()
{
    std::lock_guard<std::mutex> lock(gLock);
    gLastOutputTime = -1;
}

void NoteStopReturned()
{
    std::vector<DWORD> threads;
    {
        std::lock_guard<std::mutex> lock(gLock);
        NoteNewThreads();
        gStopReturned = true;
        threads = gThreads;
    }
    // A thread that is ending as Stop returns gets a moment to end; one
    // still running after it stays running past Stop.
    DWORD start = GetTickCount();
    int running = RunningThreads(threads);
    while (running > 0 && GetTickCount() - start < 100) {
        Sleep(5);
        running = RunningThreads(threads);
    }
    std::lock_guard<std::mutex> lock(gLock);
    gThreadsAfterStop = running;
    if (running > 0)
        gBroken[ThreadAfterStop] = running;
}

void NoteDecodedLength(int decodedMs, int lengthMs)
{
    std::lock_guard<std::mutex> lock(gLock);
    if (lengthMs > 0 && (decodedMs - lengthMs > 1000 || lengthMs - decodedMs > 1000))
        gBroken[LengthDiffers]++;
}

TrackCounts TrackWatchCounts()
{
    std::lock_guard<std::mutex> lock(gLock);
    TrackCounts counts;
    counts.endOfTrack = gEndOfTrack;
    counts.threads = (int)gThreads.size();
    counts.threadsAfterStop = gThreadsAfterStop;
    counts.unknownQueries = gUnknown;
    counts.unknownNumbers = gUnknownNumbers;
    return counts;
}

std::string TrackCallsJson()
{
    testhost::OutputFigures figures = testhost::PlayerOutputFigures();
    std::lock_guard<std::mutex> lock(gLock);
    std::string json;
    auto add = [&](const std::string &name, long long count) {
        if (count > 0)
            json += (json.empty() ? "" : ",") + ("\"" + name + "\":") + std::to_string(count);
    };
    for (int i = 0; i < static_cast<int>(testhost::OutputFunction::Count); i++)
        add(std::string("Output::") + testhost::OutputFunctionName(static_cast<testhost::OutputFunction>(i)),
            figures.calls[i]);
    for (int i = 0; i < CoreCount; i++)
        add(std::string("Core::") + CoreNames[i], gCore[i]);
    for (const IpcCount &ipc : gIpc)
        add("IPC::" + std::to_string(ipc.number), ipc.count);
    return "{" + json + "}";
}

std::string TrackChecksJson(int *broken)
{
    testhost::OutputFigures figures = testhost::PlayerOutputFigures();
    std::lock_guard<std::mutex> lock(gLock);
    long long counts[RuleCount];
    for (int i = 0; i < RuleCount; i++)
        counts[i] = gBroken[i];
    counts[WriteOverCanWrite] = figures.writesOverCanWrite;
    counts[WriteBeforeOpen] = figures.writesBeforeOpen;
    counts[WriteAfterClose] = figures.writesAfterClose;
    counts[FormatDiffers] = figures.otherFormats;
    std::string json;
    *broken = 0;
    for (int i = 0; i < RuleCount; i++) {
        if (counts[i] == 0)
            continue;
        const char *call = Rules[i].call;
        if ((i == VisBeforeInit || i == VisAfterDeInit) && gVisCall)
            call = gVisCall;
        char item[160];
        snprintf(item, sizeof item, "{\"rule\":\"%s\",\"call\":\"%s%s\",\"count\":%lld}", Rules[i].name,
                 i == VisBeforeInit || i == VisAfterDeInit ? (gVisCall ? "Core::" : "") : "", call, counts[i]);
        json += (json.empty() ? "" : ",") + std::string(item);
        (*broken)++;
    }
    return "[" + json + "]";
}
