// The player's side of a track: a stand-in player whose main thread
// drains its message queue and runs a 50 ms timer that asks for the
// output time, while the sample
// tone plug-in plays a 2-second track on its own thread into an output
// that plays in real time; near the end it polls IsPlaying every 10 ms,
// then posts its end-of-track message to the player's main window.  The
// plug-ins are the built DLLs, loaded as the player loads them: the tone
// plug-in by itself, then behind the relay with the default switches and
// with every switch on.  Each run gives the player's timer ticks, the
// longest gap between two, the relay's share of the main thread (its
// window's messages and the player's calls into it), how long the
// end-of-track message waited, the wake-ups the window handled and the
// deliveries it made, and the longest single log message and call.
//
// Then a main-thread call (SetVolume, every second tick) while another
// thread logs with every switch on: the tone plug-in, and writers at three
// paces: flat out, and with 20 and 200 us of a decoder's work between its
// blocks.
#include "Benchmarks.h"

#include "PluginHost.h"
#include "ProfileSwitches.h"
#include "PlayerOutput.h"
#include "SlaveScript.h"
#include "Stopwatch.h"
#include "TimedPlayer.h"

#include <cstdio>

using testhost::PlayerLoopFigures;
using testhost::PlayerLoopSetup;
using testhost::PluginHost;

namespace {

enum Setting { WithoutRelay, DefaultSwitches, EverySwitch, SettingCount };
const char *const SettingNames[SettingCount] = { "without the relay", "relay, default switches",
                                                 "relay, every switch on" };
const int Runs = 3;
const DWORD PatienceMs = 10000;
char gTrack[] = "C:\\Music\\440hz_2000ms.tone";

// Targets: the ticks against the run without the relay (at most this
// many fewer), the longest gap, the relay's share, the end-of-track wait.
const int TicksMissedAtMost[SettingCount] = { 0, 1, 4 };
const double LongestGapMs[SettingCount] = { 0, 100, 150 };
const double RelayShareAtMost[SettingCount] = { 0, 0.10, 0.30 };
const double EndOfTrackWaitMs = 50;
const double LongestLogMessageMs = 30;
const double LongestCallMs = 20;
const double ScreenAfterEndMs = 50;

// The filter the run asks for, in the plug-in's settings.
void WriteBenchFilter(const PluginHost &host)
{
    if (!BenchFilter)
        return;
    std::string section = "Morvix, " + host.PluginName();
    WritePrivateProfileStringA(section.c_str(), "sFilter", BenchFilter, (host.Folder() + "plugin.ini").c_str());
}

// `setVolumeEveryTicks`: 0 for the loop as the player runs it while
// nobody touches it.
bool PlayOnce(Setting setting, int setVolumeEveryTicks, PlayerLoopFigures *figures)
{
    PluginHost host("in_tone.dll", setting == WithoutRelay ? "" : "in_tone.dll",
                    setting == WithoutRelay ? "in_tone.dll" : "in_morvix.dll");
    if (setting == EverySwitch)
        testhost::SwitchOnFrequentCalls(host);
    WriteBenchFilter(host);
    In_Module *module = host.Load();
    if (!module)
        return false;
    host.Connect();
    module->outMod = testhost::RealTimePlayerOutModule();
    host.Init();
    PlayerLoopSetup setup;
    setup.module = module;
    setup.logWindow = setting == WithoutRelay ? nullptr : host.LogWindow();
    setup.file = gTrack;
    setup.runMs = PatienceMs;
    setup.postedAt = testhost::PlayerOutputEndedAt;
    setup.afterEndMs = 300;
    setup.setVolumeEveryTicks = setVolumeEveryTicks;
    testhost::PumpFor(300);   // the banner in and painted
    *figures = testhost::RunPlayerLoop(setup);
    module->Stop();
    return figures->ended;
}

struct WriterJob {
    Out_Module *out;
    double workUs;   // between blocks; 0: flat out
    volatile LONG stop;
};

char gBlock[2304];

// A decoder's calls for one block, then its work on the next.
DWORD WINAPI DecodeBlocks(void *context)
{
    WriterJob *job = (WriterJob *)context;
    long long work = (long long)(job->workUs * CounterFrequency() / 1e6);
    while (!job->stop) {
        job->out->CanWrite();
        job->out->GetWrittenTime();
        job->out->Write(gBlock, sizeof gBlock);
        long long until = CounterNow() + work;
        while (work && CounterNow() < until)
            ;
    }
    return 0;
}

bool CallWhileLogging(double workUs, PlayerLoopFigures *figures)
{
    PluginHost host;
    testhost::SwitchOnFrequentCalls(host);
    WriteBenchFilter(host);
    if (!host.Start())
        return false;
    static char file[] = "C:\\Music\\Paced.scr";
    host.Module()->Play(file);
    GetSlaveScriptFunction get = (GetSlaveScriptFunction)(void *)GetProcAddress(
        host.SlaveModule(), "GetSlaveScript");
    if (!get)
        return false;
    testhost::PumpFor(300);
    WriterJob job = { get()->module->outMod, workUs, 0 };
    HANDLE writer = CreateThread(nullptr, 0, DecodeBlocks, &job, 0, nullptr);
    PlayerLoopSetup setup;
    setup.module = host.Module();
    setup.logWindow = host.LogWindow();
    setup.runMs = 2000;
    setup.setVolumeEveryTicks = 2;
    *figures = testhost::RunPlayerLoop(setup);
    InterlockedExchange(&job.stop, 1);
    WaitForSingleObject(writer, INFINITE);
    CloseHandle(writer);
    host.Module()->Stop();
    return true;
}

} // namespace

bool RunPlayerSideBench()
{
    printf("6. The player's side: a 50 ms timer asking GetOutputTime on the main thread while\n"
           "   the tone plug-in plays a 2 s track in real time on its own thread (%d runs each)\n",
           Runs);
    printf("   %-24s %5s %7s %6s %6s %7s %6s %7s %7s %8s %8s %7s\n", "", "ticks", "gap ms", "share",
           "calls", "eot ms", "wakes", "deliv.", "paints", "msg ms", "call ms", "end ms");
    bool met = true;
    int referenceTicks = 0;
    for (int s = 0; s < SettingCount; s++) {
        for (int run = 0; run < Runs; run++) {
            PlayerLoopFigures f;
            bool ended = PlayOnce((Setting)s, 0, &f);
            if (s == WithoutRelay && (run == 0 || f.ticks < referenceTicks))
                referenceTicks = f.ticks;
            bool missed = !ended || f.endOfTrackWaitMs > EndOfTrackWaitMs;
            if (s != WithoutRelay) {
                missed = missed || f.ticks < referenceTicks - TicksMissedAtMost[s] ||
                         f.longestGapMs > LongestGapMs[s] || f.RelayShare() > RelayShareAtMost[s] ||
                         f.wakeUps > f.deliveries || f.longestLogMessageMs > LongestLogMessageMs ||
                         f.longestCallMs > LongestCallMs || f.screenAfterEndMs < 0 ||
                         f.screenAfterEndMs > ScreenAfterEndMs;
            }
            printf("   %-24s %5d %7.0f %5.1f%% %5.1f%% %7.1f %6d %7d %7d %8.1f %8.1f %7.0f%s\n",
                   run == 0 ? SettingNames[s] : "", f.ticks, f.longestGapMs,
                   f.RelayShare() * 100, f.runMs > 0 ? f.callsMs / f.runMs * 100 : 0.0,
                   f.endOfTrackWaitMs, f.wakeUps, f.deliveries, f.repaints,
                   f.longestLogMessageMs, f.longestCallMs, f.screenAfterEndMs,
                   missed ? "  (missed)" : "");
            if (missed)
                met = false;
        }
    }
    printf("   A main-thread call (SetVolume every second tick) while another thread logs with\n"
           "   every switch on (2 s each):\n");
    printf("   %-24s %9s %12s %8s %6s %7s %7s %8s\n", "", "SetVolume", "longest ms", "share",
           "calls", "ticks", "gap ms", "msg ms");
    // The tone plug-in's own thread first, then writers far faster.
    const double paces[4] = { -1, 0, 20, 200 };
    for (double pace : paces) {
        PlayerLoopFigures f;
        char name[64];
        bool done;
        if (pace < 0) {
            snprintf(name, sizeof name, "the tone plug-in");
            done = PlayOnce(EverySwitch, 2, &f);
        } else {
            if (pace == 0)
                snprintf(name, sizeof name, "writer flat out");
            else
                snprintf(name, sizeof name, "%.0f us between blocks", pace);
            done = CallWhileLogging(pace, &f);
        }
        bool missed = !done || f.longestSetVolumeMs > LongestCallMs ||
                      f.longestLogMessageMs > LongestLogMessageMs;
        printf("   %-24s %9d %12.1f %7.1f%% %5.1f%% %7d %7.0f %8.1f%s\n", name, f.setVolumeCalls,
               f.longestSetVolumeMs, f.RelayShare() * 100,
               f.runMs > 0 ? f.callsMs / f.runMs * 100 : 0.0, f.ticks, f.longestGapMs,
               f.longestLogMessageMs, missed ? "  (missed)" : "");
        if (missed)
            met = false;
    }
    printf("   (ticks: of the player's timer, from Play to the end-of-track message; gap: the\n"
           "   longest between two; share: the main thread inside the log window's messages\n"
           "   and the player's calls into the module (calls: the calls alone); eot: the end-of-track message's wait;\n"
           "   wakes: the window's wake-ups handled; deliv.: visits that put lines into the\n"
           "   list; paints: the screen caught up; msg, call: the longest log message and call;\n"
           "   end: from the decoder's last line to the end of the screen's last repaint)\n");
    printf("   target: ticks as without the relay (1 fewer at most with the default switches,\n"
           "   4 with every switch on), gaps under 100 / 150 ms, share at most 10 / 30 %%,\n"
           "   end-of-track within %.0f ms, no more wake-ups than deliveries, no log message\n"
           "   over %.0f ms, no call over %.0f ms, the screen within %.0f ms of the last line%s\n\n",
           EndOfTrackWaitMs, LongestLogMessageMs, LongestCallMs, ScreenAfterEndMs,
           met ? "" : "  (missed)");
    return met;
}
