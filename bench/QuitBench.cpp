// Quit under load: four of the slave's threads (output Write records) and
// two of the player's (GetOutputTime records) log flat out into the
// visible window while its thread pumps; then the player's thread calls
// Quit, in which the slave stops its threads and waits for them, as a
// slave stops its decoders, while the player's two go on.  Timed: the
// whole Quit, and its steps (its own record, which first moves in the
// lines waiting for the window; the slave's Quit; the window taken down;
// the settings saved into a profile of their own).  The bench's log window
// goes with the first Quit and is made afresh for each round.
#include "Benchmarks.h"

#include "BenchLog.h"
#include "Callees.h"
#include "LogSwitches.h"
#include "LineSink.h"
#include "LogWindow.h"
#include "RelayState.h"
#include "Settings.h"
#include "Stopwatch.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cstring>
#include <string>

namespace {

const int SlaveThreads = 4;
const int PlayerThreads = 2;
const int Rounds = 7;
const double TargetMilliseconds = 300.0;

volatile LONG gSlaveRunning = 0;
volatile LONG gPlayerRunning = 0;
HANDLE gSlaveThreads[SlaveThreads];
long long gSlaveQuitTicks = 0;
char gData[576];

DWORD WINAPI SlaveWritesFlatOut(void *)
{
    while (gSlaveRunning)
        gBenchSlave.outMod->Write(gData, 576);
    return 0;
}

DWORD WINAPI PlayerCallsFlatOut(void *)
{
    while (gPlayerRunning)
        RelayInModule.GetOutputTime();
    return 0;
}

void SlaveQuit()
{
    long long start = CounterNow();
    InterlockedExchange(&gSlaveRunning, 0);
    WaitForMultipleObjects(SlaveThreads, gSlaveThreads, TRUE, INFINITE);
    gSlaveQuitTicks = CounterNow() - start;
}

// A profile of the bench's own, so that Quit saves the settings as the
// plug-in's does.
std::string gProfileFolder;

void OpenBenchProfile()
{
    wchar_t folder[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, folder);
    wchar_t path[MAX_PATH + 64];
    swprintf(path, MAX_PATH + 64, L"%lsmorvix_quit_bench_%lu.dll", folder, GetCurrentProcessId());
    char narrowFolder[MAX_PATH] = "";
    GetTempPathA(sizeof narrowFolder, narrowFolder);
    gProfileFolder = narrowFolder;
    OpenAndLoadSettings(path, wcslen(folder), path + wcslen(folder));
}

double QuitOnce()
{
    if (LogWindowHandle)
        CloseBenchLog();
    OpenBenchProfile();
    if (!OpenBenchLog())
        return -1;
    ShowBenchLog(true);
    WireRelayToStandIns();
    gBenchSlave.Quit = SlaveQuit;
    SetSwitch(OutputWrite, true);
    SetSwitch(InputGetOutputTime, true);
    gSlaveRunning = 1;
    gPlayerRunning = 1;
    std::vector<HANDLE> players;
    for (int t = 0; t < SlaveThreads; t++)
        gSlaveThreads[t] = StartThread(SlaveWritesFlatOut, nullptr);
    for (int t = 0; t < PlayerThreads; t++)
        players.push_back(StartThread(PlayerCallsFlatOut, nullptr));
    PumpFor(500);

    long long start = CounterNow();
    RelayInModule.Quit();
    double ms = TicksToMicroseconds((double)(CounterNow() - start)) / 1000.0;

    PumpFor(20);
    InterlockedExchange(&gPlayerRunning, 0);
    EndThreads(players);
    for (HANDLE thread : gSlaveThreads)
        CloseHandle(thread);
    SetSwitch(OutputWrite, false);
    SetSwitch(InputGetOutputTime, false);
    gBenchSlave.Quit = nullptr;
    char profile[MAX_PATH + 16];
    snprintf(profile, sizeof profile, "%splugin.ini", gProfileFolder.c_str());
    DeleteFileA(profile);
    return ms;
}

} // namespace

bool RunQuitBench()
{
    printf("6. Quit while four slave threads and two player threads log flat out into the\n"
           "   visible window (%d rounds)\n", Rounds);
    std::vector<double> times, slaveQuits;
    for (int round = 0; round < Rounds; round++) {
        double ms = QuitOnce();
        if (ms < 0) {
            printf("   the log window could not be created\n");
            return false;
        }
        times.push_back(ms);
        slaveQuits.push_back(TicksToMicroseconds((double)gSlaveQuitTicks) / 1000.0);
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    printf("   Quit ms:");
    for (double ms : times)
        printf(" %.1f", ms);
    printf("\n   median %.1f ms, slowest %.1f ms (of it the slave's Quit stopping its threads: median %.1f ms)\n",
           sorted[sorted.size() / 2], sorted.back(), Percentile(slaveQuits, 0.5));
    bool met = sorted.back() <= TargetMilliseconds;
    printf("   target: every Quit within %.0f ms%s\n\n", TargetMilliseconds, met ? "" : "  (missed)");
    // Later benchmarks share a log window again.
    OpenBenchLog();
    return met;
}
