// The line sink under load, through the real DLL: several threads logging
// flat out while the window's thread pumps, the slave's Stop waiting for a
// decoding thread that logs, and Quit while such a thread still writes.
#include "PluginTestSupport.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using testhost::Fakes;
using testhost::HasTimePrefix;
using testhost::StripTimePrefix;

namespace {

const int Writers = 4;
// Three lines a call: 33,334 calls make a little over 100,000 lines.
const int CallsPerWriter = 33334;
const int WriterStride = 1000000;   // v = writer * WriterStride + sequence number
const size_t LogCap = 10000;
const DWORD PatienceMs = 120000;    // a bound against hanging, not a measure of speed

char gTrack[] = "C:\\Music\\Stress.scr";
char gBlock[2304];

// Ends the process with a message if it is not disarmed in time: a hang
// shows as a failure naming its step instead of a silent ctest timeout.
// Past the tests' own patience, and well inside ctest's timeout of 300 s,
// also for a test late in a run of the tests in one process.
const DWORD WatchdogMs = 150000;

class Watchdog {
public:
    Watchdog(const char *step, DWORD milliseconds) : step_(step), milliseconds_(milliseconds)
    {
        disarmed_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    }
    ~Watchdog()
    {
        SetEvent(disarmed_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(disarmed_);
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    static DWORD WINAPI Watch(void *context)
    {
        Watchdog *dog = static_cast<Watchdog *>(context);
        if (WaitForSingleObject(dog->disarmed_, dog->milliseconds_) == WAIT_TIMEOUT) {
            fprintf(stderr, "hung: %s\n", dog->step_);
            fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        return 0;
    }

    const char *step_;
    DWORD milliseconds_;
    HANDLE disarmed_;
    HANDLE thread_;
};

bool AllEnded(const std::vector<HANDLE> &threads)
{
    return WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 0) ==
           WAIT_OBJECT_0;
}

// Handles the window thread's messages until the threads have ended.
void PumpUntilEnded(const std::vector<HANDLE> &threads)
{
    testhost::PumpUntil([&threads] { return AllEnded(threads); }, INFINITE);
}

void CloseAll(std::vector<HANDLE> &threads)
{
    for (HANDLE thread : threads)
        CloseHandle(thread);
    threads.clear();
}

// Handles messages until the log ends with the given lines.
bool PumpUntilLogEndsWith(const PluginHost &host, const std::vector<std::string> &tail)
{
    return testhost::PumpUntil(
        [&] {
            std::vector<std::string> lines = host.LogLines();
            return lines.size() >= tail.size() &&
                   std::vector<std::string>(lines.end() - tail.size(), lines.end()) == tail;
        },
        PatienceMs);
}

struct VolumeWriter {
    Out_Module *out;
    int id;
};

DWORD WINAPI WriteVolumes(void *context)
{
    const VolumeWriter *writer = static_cast<const VolumeWriter *>(context);
    for (int i = 0; i < CallsPerWriter; i++)
        writer->out->SetVolume(writer->id * WriterStride + i);
    return 0;
}

DWORD WINAPI WriteMarker(void *context)
{
    static_cast<Out_Module *>(context)->SetPan(-777);
    return 0;
}

} // namespace

// Every line that the cap leaves is there, whole and in its thread's
// order; what went is only what 10,000 newer lines pushed out.
TEST(Stress, FourWritersLoseNothingButWhatTheCapDrops)
{
    Watchdog dog("four writers", WatchdogMs);
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    ASSERT_NE(log, nullptr);
    ShowWindow(log, SW_HIDE);
    ASSERT_EQ(host.Module()->Play(gTrack), 0);   // takes up the output plug-in
    Out_Module *out = ScriptOf(host)->module->outMod;

    VolumeWriter writers[Writers];
    std::vector<HANDLE> threads;
    for (int w = 0; w < Writers; w++) {
        writers[w] = { out, w };
        threads.push_back(CreateThread(nullptr, 0, WriteVolumes, &writers[w], 0, nullptr));
    }
    PumpUntilEnded(threads);
    CloseAll(threads);
    // A thread that starts now writes behind every line before it.
    threads.push_back(CreateThread(nullptr, 0, WriteMarker, out, 0, nullptr));
    PumpUntilEnded(threads);
    CloseAll(threads);
    ASSERT_TRUE(PumpUntilLogEndsWith(host, { "Output::SetPan( int p )", "   p = -777", " " }));

    EXPECT_EQ(Fakes().CallsNamed("Output::SetVolume").size(),
              static_cast<size_t>(Writers * CallsPerWriter)) << "every call was forwarded";
    std::vector<std::string> items = host.LogItems();
    ASSERT_EQ(items.size(), LogCap + 1) << "the newest 10,000 lines and the blank item";
    EXPECT_EQ(items.back(), "");

    int next[Writers];
    for (int &n : next)
        n = -1;
    size_t headers = 0, values = 0, closings = 0;
    for (size_t i = 0; i + 1 < items.size(); i++) {
        ASSERT_TRUE(HasTimePrefix(items[i])) << "item " << i << ": " << items[i];
        std::string line = StripTimePrefix(items[i]);
        int v = -1;
        char rest = 0;
        if (line == "Output::SetVolume( int v )") {
            headers++;
        } else if (line == " ") {
            closings++;
        } else if (sscanf(line.c_str(), "   v = %d%c", &v, &rest) == 1 &&
                   line == "   v = " + std::to_string(v) && v >= 0) {
            int w = v / WriterStride, sequence = v % WriterStride;
            ASSERT_LT(w, Writers) << line;
            // The oldest kept line of a writer may be any; from then on
            // every one of its lines follows, none missing.
            if (next[w] >= 0) {
                ASSERT_EQ(sequence, next[w]) << "writer " << w << " lost or reordered a line";
            }
            next[w] = sequence + 1;
            values++;
        } else if (line != "Output::SetPan( int p )" && line != "   p = -777") {
            FAIL() << "garbled line " << i << ": \"" << line << "\"";
        }
    }
    // A writer that finished early may have been pushed out altogether by
    // 10,000 newer lines of the others; one that is there runs to its end.
    int present = 0;
    for (int w = 0; w < Writers; w++) {
        if (next[w] < 0)
            continue;
        present++;
        EXPECT_EQ(next[w], CallsPerWriter) << "writer " << w << "'s newest line is kept";
    }
    EXPECT_GE(present, 1);
    // Records interleave, and the cap may cut one record of each writer.
    EXPECT_LE(headers > values ? headers - values : values - headers, static_cast<size_t>(Writers));
    EXPECT_LE(closings > values + 1 ? closings - values - 1 : values + 1 - closings,
              static_cast<size_t>(Writers));
}

namespace {

char gLongTone[] = "C:\\Music\\440hz_60000ms.tone";

// Handles messages until `done` holds; false when patience runs out.
bool PumpUntil(const std::function<bool()> &done)
{
    return testhost::PumpUntil(done, PatienceMs, 1);
}

// Handles messages until the fake output has had at least one Write.
bool PumpUntilWritten()
{
    return PumpUntil([] { return !Fakes().CallsNamed("Output::Write").empty(); });
}

} // namespace

// The tone plug-in's Stop waits for its decoding thread on the window's
// thread, while that thread is in the middle of writing records.
TEST(Stress, StopWaitsForALoggingDecoderAHundredTimes)
{
    Watchdog dog("Stop waiting for the decoder", WatchdogMs);
    PluginHost host("in_test.dll", "in_tone.dll");
    SwitchOnFrequentCalls(host);
    ASSERT_TRUE(Started(host));
    ShowWindow(host.LogWindow(), SW_HIDE);
    for (int round = 0; round < 100; round++) {
        Fakes().answers.CanWrite = 1 << 20;
        ASSERT_EQ(host.Module()->Play(gLongTone), 0) << "round " << round;
        ASSERT_TRUE(PumpUntilWritten()) << "round " << round << ": the decoder wrote nothing";
        host.Module()->Stop();
        EXPECT_EQ(Fakes().CallsNamed("Output::Close").size(), 1u) << "round " << round;
        Fakes().Reset();
    }
    std::vector<std::string> items = host.LogItems();
    EXPECT_LE(items.size(), LogCap + 1);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), "");
}

namespace {

struct LateWriter {
    Out_Module *out;
    volatile LONG calls;
    volatile LONG stop;
};

DWORD WINAPI WriteUntilStopped(void *context)
{
    LateWriter *writer = static_cast<LateWriter *>(context);
    while (!writer->stop) {
        writer->out->Write(gBlock, sizeof gBlock);
        InterlockedIncrement(&writer->calls);
    }
    return 0;
}

// Handles the window thread's messages one at a time until `done` or
// until `milliseconds` have passed: with six writers flat out the window
// always has a delivery waiting, so a pump that drains the queue before it
// looks at the clock would not come back.
bool PumpOneAtATimeUntil(const std::function<bool()> &done, DWORD milliseconds)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > milliseconds)
            return false;
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    return true;
}

// Handles messages until the writer has made `calls` calls.  One message
// at a time: the fake output keeps every call, so a writer left to run
// while a pump drains the queue fills the memory.
bool PumpUntilCalls(const LateWriter &writer, LONG calls)
{
    return PumpOneAtATimeUntil([&] { return writer.calls >= calls; }, PatienceMs);
}

} // namespace

// A decoding thread that the slave forgot to stop writes on through Quit:
// its lines after the window is gone are dropped, its calls still reach
// the output plug-in.
TEST(Stress, QuitWhileADecoderStillWritesDropsItsLines)
{
    Watchdog dog("Quit while a decoder writes", WatchdogMs);
    PluginHost host;
    WriteSwitch(host, "bLogOutput_Write", true);
    ASSERT_TRUE(Started(host));
    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    // Taken before Quit unloads the slave: the thread's code and data are
    // the test's own, its calls go to the plug-in's output module.
    LateWriter writer = { ScriptOf(host)->module->outMod, 0, 0 };
    HANDLE thread = CreateThread(nullptr, 0, WriteUntilStopped, &writer, 0, nullptr);
    ASSERT_TRUE(PumpUntilCalls(writer, 1000));

    host.Quit();
    EXPECT_EQ(host.LogWindow(), nullptr);
    LONG atQuit = writer.calls;
    EXPECT_TRUE(PumpUntilCalls(writer, atQuit + 1000)) << "the writer stopped or hung after Quit";

    writer.stop = 1;
    ASSERT_EQ(WaitForSingleObject(thread, PatienceMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(Fakes().CallsNamed("Output::Write").size(), static_cast<size_t>(writer.calls));
    EXPECT_EQ(host.LogWindow(), nullptr);
}

namespace {

// Six threads logging flat out up to Quit: four of the slave's, which its
// Quit stops and waits for, as a slave stops its decoders, and two of the
// player's, which call the module right up to Quit and again after it.
// They hold still while Quit runs: the relay frees the slave there, and a
// call of the player's that is inside the slave at that moment (which a
// player does not make, as it quits from the thread that calls the module)
// would fault in the freed slave, as it would at the player's own unload
// of the plug-in without the relay.
const int SlaveThreads = 4;
const int PlayerThreads = 2;
const DWORD QuitBoundMs = 1500;   // a bound against a stall; the figure is benchmark 5's

struct LoadAtQuit {
    LateWriter slaveWriters[SlaveThreads];
    HANDLE slaveThreads[SlaveThreads];
    In_Module *module;
    volatile LONG playerCalls;
    volatile LONG stopPlayer;
    volatile LONG holdPlayer;
    volatile LONG playersHeld;
};

DWORD WINAPI CallThePlayersModule(void *context)
{
    LoadAtQuit *load = static_cast<LoadAtQuit *>(context);
    while (!load->stopPlayer) {
        if (load->holdPlayer) {
            InterlockedIncrement(&load->playersHeld);
            while (load->holdPlayer && !load->stopPlayer)
                Sleep(1);
            InterlockedDecrement(&load->playersHeld);
            continue;
        }
        load->module->GetOutputTime();
        InterlockedIncrement(&load->playerCalls);
    }
    return 0;
}

LONG SlaveCalls(const LoadAtQuit &load)
{
    LONG calls = 0;
    for (const LateWriter &writer : load.slaveWriters)
        calls += writer.calls;
    return calls;
}

void StopSlaveThreads(SlaveCall, void *context)
{
    LoadAtQuit *load = static_cast<LoadAtQuit *>(context);
    for (LateWriter &writer : load->slaveWriters)
        writer.stop = 1;
    WaitForMultipleObjects(SlaveThreads, load->slaveThreads, TRUE, INFINITE);
}

} // namespace

class QuitUnderLoad : public ::testing::TestWithParam<bool> {};

// Quit returns soon, however the window's thread was taken up with the
// lines before it.  (Under Wine without a window manager, and without
// Wine managing the windows itself, as this suite's prefix has it, every
// Quit takes 2 s more: Wine's wait for the window manager as the window is
// destroyed, with or without any load.)
TEST_P(QuitUnderLoad, ReturnsSoonWhileSixThreadsLogFlatOut)
{
    Watchdog dog("Quit under load", WatchdogMs);
    PluginHost host;
    if (GetParam()) {
        WritePrivateProfileStringA("Morvix, in_test.dll", "LogFile", "load.log",
                                   (host.Folder() + "plugin.ini").c_str());
    }
    WriteSwitch(host, "bLogOutput_Write", true);
    WriteSwitch(host, "bLogInput_GetOutputTime", true);
    ASSERT_TRUE(Started(host));
    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    static LoadAtQuit load;
    load = LoadAtQuit();
    load.module = host.Module();
    SlaveScript *script = ScriptOf(host);
    script->hooks[SlaveCallIndex(SlaveCall::Quit)] = StopSlaveThreads;
    script->hookContexts[SlaveCallIndex(SlaveCall::Quit)] = &load;
    for (int t = 0; t < SlaveThreads; t++) {
        load.slaveWriters[t].out = script->module->outMod;
        load.slaveThreads[t] = CreateThread(nullptr, 0, WriteUntilStopped, &load.slaveWriters[t], 0, nullptr);
    }
    HANDLE players[PlayerThreads];
    for (HANDLE &player : players)
        player = CreateThread(nullptr, 0, CallThePlayersModule, &load, 0, nullptr);
    ASSERT_TRUE(PumpOneAtATimeUntil([] { return SlaveCalls(load) > 2000 && load.playerCalls > 2000; },
                                    PatienceMs));
    // Flat out for a while, the window's thread pumping.
    PumpOneAtATimeUntil([] { return false; }, 500);

    load.holdPlayer = 1;
    ASSERT_TRUE(PumpOneAtATimeUntil([] { return load.playersHeld == PlayerThreads; }, PatienceMs));
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    host.Quit();
    QueryPerformanceCounter(&end);
    double ms = 1000.0 * (end.QuadPart - start.QuadPart) / frequency.QuadPart;
    LONG atQuit = load.playerCalls;
    load.holdPlayer = 0;
    EXPECT_TRUE(PumpOneAtATimeUntil([atQuit] { return load.playerCalls > atQuit + 1000; }, PatienceMs))
        << "the player's threads hung";
    load.stopPlayer = 1;
    WaitForMultipleObjects(PlayerThreads, players, TRUE, INFINITE);
    for (HANDLE player : players)
        CloseHandle(player);
    for (HANDLE thread : load.slaveThreads)
        CloseHandle(thread);
    RecordProperty("QuitMs", static_cast<int>(ms));
    printf("Quit took %.1f ms\n", ms);
    EXPECT_LT(ms, QuitBoundMs);
    EXPECT_EQ(host.LogWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(, QuitUnderLoad, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "WithTheLogFile" : "WindowOnly";
                         });
