// A player that loads and unloads the plug-in many times in one process
// (one that scans files with its plug-ins, or a test harness): every load
// must give back at unload what it took.  One test, through the built DLL:
// whole lives (load, entry, Init, IsOurFile, Play, Stop, Quit, unload),
// then bare loads and unloads.  After the first cycles of each run, the
// free TLS indexes, the next kernel handle value, the bytes in use on the
// process's heaps and this process's top-level windows must stay where
// they were.
//
// What a leak looks like: a runtime that keeps a TLS index, ~19 KB of heap
// and two handles at every unload, so that the ~1,085th load aborts when
// TlsAlloc fails.  The footprint is measured exactly (under Wine it does
// not move by a byte from the second cycle on), so a few hundred cycles
// show any leak of a cycle's worth: one TLS index or handle at once, and
// on the heap one small allocation a cycle.  The bare loads, at about 2 ms
// each, go past the TLS indexes a fresh process has, as a leaking build
// could not.
#include "PluginTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

using testhost::Fakes;

namespace {

// Whole lives cost some 60 ms each under Wine (the log window's creation,
// mostly), bare loads 2 ms.
const int LifeCycles = 200;
const int BareCycles = 1200;
// The first loads take what a process keeps once (the loader's and the
// window manager's own bookkeeping).
const int SettleCycles = 20;
const int SampleEvery = 10;
// A run that leaks TLS indexes is stopped before the runtime's TlsAlloc in
// a new load fails (it would end the process with abort()).
const int TlsReserve = 100;
// The heap may move by a little that is no leak; a leak of one 8-byte
// allocation a cycle passes this after 128 of the 180 measured lives.
const long long HeapSlackBytes = 1024;

// What the process holds at one moment.  Measured without allocating.
struct Footprint {
    int freeTlsIndexes;     // how many TlsAlloc calls succeed before one fails
    uintptr_t nextHandle;   // the handle value a new event gets
    long long heapBytes;    // bytes of busy blocks on every heap of the process
    int windows;            // top-level windows of this process's threads
};

int CountFreeTlsIndexes()
{
    static DWORD taken[4096];
    int count = 0;
    while (count < 4096) {
        DWORD index = TlsAlloc();
        if (index == TLS_OUT_OF_INDEXES)
            break;
        taken[count++] = index;
    }
    for (int i = 0; i < count; i++)
        TlsFree(taken[i]);
    return count;
}

uintptr_t NextHandleValue()
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    uintptr_t value = reinterpret_cast<uintptr_t>(event);
    CloseHandle(event);
    return value;
}

long long HeapBytesInUse()
{
    HANDLE heaps[256];
    DWORD count = GetProcessHeaps(256, heaps);
    if (count > 256)
        count = 256;
    long long bytes = 0;
    for (DWORD i = 0; i < count; i++) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                bytes += entry.cbData;
        }
        HeapUnlock(heaps[i]);
    }
    return bytes;
}

BOOL CALLBACK CountOwnWindow(HWND window, LPARAM context)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId())
        ++*reinterpret_cast<int *>(context);
    return TRUE;
}

int OwnTopLevelWindows()
{
    int count = 0;
    EnumWindows(CountOwnWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

Footprint Measure()
{
    Footprint now;
    now.freeTlsIndexes = CountFreeTlsIndexes();
    now.nextHandle = NextHandleValue();
    now.heapBytes = HeapBytesInUse();
    now.windows = OwnTopLevelWindows();
    return now;
}

std::string Describe(const Footprint &f)
{
    std::ostringstream text;
    text << f.freeTlsIndexes << " free TLS indexes, next handle 0x" << std::hex << f.nextHandle
         << std::dec << ", " << f.heapBytes << " heap bytes, " << f.windows << " windows";
    return text.str();
}

// How one run went: the footprint after the settling cycles, the highest
// and lowest seen after it, and the last one.
struct RunFigures {
    const char *name;
    int cycles = 0;
    int cyclesDone = 0;
    const char *stoppedBy = nullptr;
    Footprint settled = {};
    Footprint last = {};
    long long highestHeap = 0;
    uintptr_t highestHandle = 0;
    int lowestTls = 0;
    int highestWindows = 0;
    DWORD milliseconds = 0;
};

std::string Report(const RunFigures &run)
{
    std::ostringstream text;
    text << run.name << ": " << run.cyclesDone << " cycles in " << run.milliseconds << " ms";
    if (run.stoppedBy)
        text << ", stopped: " << run.stoppedBy;
    text << "\n  after " << SettleCycles << ": " << Describe(run.settled)
         << "\n  at the end: " << Describe(run.last)
         << "\n  per cycle since: "
         << (run.cyclesDone > SettleCycles
                 ? double(run.last.heapBytes - run.settled.heapBytes) / (run.cyclesDone - SettleCycles)
                 : 0.0)
         << " heap bytes, "
         << (run.cyclesDone > SettleCycles
                 ? double(run.settled.freeTlsIndexes - run.last.freeTlsIndexes) /
                       (run.cyclesDone - SettleCycles)
                 : 0.0)
         << " TLS indexes"
         << "\n  extremes since: lowest free TLS " << run.lowestTls << ", highest handle 0x"
         << std::hex << run.highestHandle << std::dec << ", highest heap " << run.highestHeap
         << ", most windows " << run.highestWindows;
    return text.str();
}

typedef bool (*Cycle)(const PluginHost &host, const char **failure);

// Keeps the log window hidden and off the screen from its creation on.
// Every Quit saves the placement it found, and a hidden window's show
// state reads back as shown, so this is written before every load.  A
// visible list box under Wine costs milliseconds a line and a visible new
// window some more: that would make this a test of the screen rather than
// of what a load keeps.
void HideTheNextLogWindow(const PluginHost &host)
{
    std::string section = "Morvix, " + host.PluginName();
    std::string profile = host.Folder() + "plugin.ini";
    WritePrivateProfileStringA(section.c_str(), "iShowCmd", "0", profile.c_str());
}

// Loads the plug-in and takes its module, connected to the fakes, as a
// player starts one; null (with the plug-in freed) when that fails.
In_Module *EnterThePlugIn(const PluginHost &host, HMODULE *plugin, const char **failure)
{
    HideTheNextLogWindow(host);
    *plugin = LoadLibraryA(host.PluginPath().c_str());
    if (!*plugin) {
        *failure = "LoadLibrary failed";
        return nullptr;
    }
    GetInModuleFunction entry = reinterpret_cast<GetInModuleFunction>(
        reinterpret_cast<void *>(GetProcAddress(*plugin, "winampGetInModule2")));
    In_Module *module = entry ? entry() : nullptr;
    if (!module) {
        FreeLibrary(*plugin);
        *failure = "the entry returned no module";
        return nullptr;
    }
    module->hMainWindow = host.MainWindow();
    Fakes().Install(module);
    return module;
}

// One whole life of the plug-in, as a player gives it.
bool WholeLife(const PluginHost &host, const char **failure)
{
    static char track[] = "C:\\Music\\Cycle.scr";
    HMODULE plugin = nullptr;
    In_Module *module = EnterThePlugIn(host, &plugin, failure);
    if (!module)
        return false;
    module->Init();
    module->IsOurFile(track);
    module->Play(track);
    module->Stop();
    module->Quit();
    testhost::PumpMessages();
    FreeLibrary(plugin);
    return true;
}

// A life that ends at a failed Init: the player unloads the plug-in
// without Quit.
bool FailedInit(const PluginHost &host, const char **failure)
{
    HMODULE plugin = nullptr;
    In_Module *module = EnterThePlugIn(host, &plugin, failure);
    if (!module)
        return false;
    if (!InitHasResult(module->version)) {
        FreeLibrary(plugin);
        *failure = "the module has no Init-result bits";
        return false;
    }
    module->service = host.ServiceGiven();
    bool failed = module->InitWithResult() == 1;
    testhost::PumpMessages();
    FreeLibrary(plugin);
    if (!failed)
        *failure = "Init did not fail";
    return failed;
}

bool BareLoad(const PluginHost &host, const char **failure)
{
    HMODULE plugin = LoadLibraryA(host.PluginPath().c_str());
    if (!plugin) {
        *failure = "LoadLibrary failed";
        return false;
    }
    FreeLibrary(plugin);
    return true;
}

RunFigures RunCycles(const char *name, const PluginHost &host, Cycle cycle, int cycles)
{
    RunFigures run;
    run.name = name;
    run.cycles = cycles;
    DWORD start = GetTickCount();
    for (int done = 0; done < cycles; done++) {
        if (done % SampleEvery == 0 || done == SettleCycles) {
            Footprint now = Measure();
            if (done == SettleCycles) {
                run.settled = now;
                run.highestHeap = now.heapBytes;
                run.highestHandle = now.nextHandle;
                run.lowestTls = now.freeTlsIndexes;
                run.highestWindows = now.windows;
            } else if (done > SettleCycles) {
                run.highestHeap = std::max(run.highestHeap, now.heapBytes);
                run.highestHandle = std::max(run.highestHandle, now.nextHandle);
                run.lowestTls = std::min(run.lowestTls, now.freeTlsIndexes);
                run.highestWindows = std::max(run.highestWindows, now.windows);
            }
            run.last = now;
            if (now.freeTlsIndexes < TlsReserve) {
                run.stoppedBy = "TLS indexes running out (the next loads would abort)";
                break;
            }
        }
        if (!cycle(host, &run.stoppedBy))
            break;
        run.cyclesDone = done + 1;
    }
    run.last = Measure();
    run.milliseconds = GetTickCount() - start;
    return run;
}

::testing::AssertionResult StayedFlat(const RunFigures &run)
{
    bool flat = !run.stoppedBy && run.cyclesDone == run.cycles &&
                run.last.freeTlsIndexes == run.settled.freeTlsIndexes &&
                run.lowestTls == run.settled.freeTlsIndexes &&
                run.last.nextHandle <= run.settled.nextHandle &&
                run.highestHandle <= run.settled.nextHandle &&
                run.last.heapBytes - run.settled.heapBytes <= HeapSlackBytes &&
                run.last.windows == run.settled.windows &&
                run.highestWindows == run.settled.windows;
    if (flat)
        return ::testing::AssertionSuccess() << Report(run);
    return ::testing::AssertionFailure() << Report(run);
}

// The switches of the calls made are off, and the window stands off the
// screen (its creation costs half as much there under Wine).
void QuietenThePlugIn(const PluginHost &host)
{
    std::string section = "Morvix, " + host.PluginName();
    std::string profile = host.Folder() + "plugin.ini";
    WritePrivateProfileStringA(section.c_str(), "xNormalPosition", "-5000", profile.c_str());
    WritePrivateProfileStringA(section.c_str(), "yNormalPosition", "-5000", profile.c_str());
    for (SlaveCall call : { SlaveCall::Init, SlaveCall::IsOurFile, SlaveCall::Play,
                            SlaveCall::Stop, SlaveCall::Quit })
        WriteSwitch(host, InputSwitchKey(call), false);
}

} // namespace

TEST(LoadCycles, EveryLoadGivesBackWhatItTook)
{
    PluginHost host;
    ASSERT_EQ(host.SetupError(), "");
    QuietenThePlugIn(host);

    RunFigures lives = RunCycles("load, entry, Init, IsOurFile, Play, Stop, Quit, unload", host, WholeLife, LifeCycles);
    RunFigures bare = RunCycles("bare load and unload", host, BareLoad, BareCycles);
    RecordProperty("whole_lives_ms", static_cast<int>(lives.milliseconds));
    RecordProperty("bare_loads_ms", static_cast<int>(bare.milliseconds));
    std::cout << Report(lives) << "\n" << Report(bare) << "\n";

    EXPECT_TRUE(StayedFlat(lives));
    EXPECT_TRUE(StayedFlat(bare));
}

// A slave whose Init fails: each run ends there, and the plug-in is
// unloaded without Quit, as the player does.
TEST(LoadCycles, AnInitThatFailsGivesBackWhatItTook)
{
    PluginHost host("in_test.dll", "slave_initfails.dll");
    ASSERT_EQ(host.SetupError(), "");
    QuietenThePlugIn(host);
    RunFigures runs = RunCycles("load, entry, Init that fails, unload", host, FailedInit, LifeCycles);
    RecordProperty("failed_inits_ms", static_cast<int>(runs.milliseconds));
    std::cout << Report(runs) << "\n";
    EXPECT_TRUE(StayedFlat(runs));
}
