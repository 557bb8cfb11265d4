// What the relay costs the player's own thread, in two rows.
//
// A record as a track starts: the tone plug-in behind the relay, its log
// window on screen, plays a short track flat out (an output that takes
// every block at once), Play called after a quiet time each run, as the
// player calls it.  Play's time with every switch off against the same
// with only one record on that the player's thread writes as a track
// starts (Input::Play's, Output::Open's, VSASetInfo's): the difference is
// what that record costs the call.
//
// The posted-message flood: two threads post to the player's main window
// flat out for a second while the player's thread takes its messages as
// the player does; the time from the start until the last is handled, and
// so what a message costs the thread, and what one costs it once the
// posters have stopped (the thread then has the Wine server to itself).  The tone plug-in loaded without the
// relay, behind the relay and idle, and behind the relay while it plays a
// track in real time with the default switches.
#include "Benchmarks.h"

#include "PlayerOutput.h"
#include "PlayerWindow.h"
#include "PluginHost.h"
#include "ProfileFormat.h"
#include "ProfileSwitches.h"
#include "Stopwatch.h"
#include "TimedPlayer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using testhost::PluginHost;

namespace {

// A record's cost to Play, the median over the runs, at most this.
const double TargetRecordCostMs = 0.5;
const int StartRuns = 9;
const DWORD QuietMs = 200;
char gShortTrack[] = "C:\\Music\\440hz_300ms.tone";

struct StartCase {
    const char *name;
    const char *onlySwitch;   // null: every switch off
};
const StartCase StartCases[] = {
    { "every switch off", nullptr },
    { "only Input::Play's record", "bLogInput_Play" },
    { "only Output::Open's record", "bLogOutput_Open" },
    { "only VSASetInfo's record", "bLogCore_VSASetInfo" },
};
const int StartCaseCount = sizeof StartCases / sizeof StartCases[0];

struct StartFigures {
    double medianPlayMs;
    double longestPlayMs;
    double medianToEndMs;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

bool MeasureTrackStart(const StartCase &which, StartFigures *figures)
{
    PluginHost host("in_tone.dll", "in_tone.dll", "in_morvix.dll");
    for (size_t i = 0; i < testhost::SwitchKeyCount; i++)
        testhost::WriteSwitch(host, testhost::SwitchKey(i).key, false);
    if (which.onlySwitch)
        testhost::WriteSwitch(host, which.onlySwitch, true);
    In_Module *module = host.Load();
    if (!module)
        return false;
    host.Connect();
    testhost::Fakes().answers.CanWrite = 1 << 30;
    host.Init();
    std::vector<double> play, toEnd;
    for (int run = 0; run < StartRuns; run++) {
        testhost::PumpFor(QuietMs);   // the screen caught up: a quiet time
        testhost::PlayerLoopSetup setup;
        setup.module = module;
        setup.logWindow = host.LogWindow();
        setup.file = gShortTrack;
        setup.runMs = 10000;
        setup.setVolumeEveryTicks = 0;
        testhost::PlayerLoopFigures f = testhost::RunPlayerLoop(setup);
        module->Stop();
        if (!f.ended)
            return false;
        play.push_back(f.playMs);
        toEnd.push_back(f.runMs);
    }
    figures->medianPlayMs = Median(play);
    figures->longestPlayMs = *std::max_element(play.begin(), play.end());
    figures->medianToEndMs = Median(toEnd);
    return true;
}

// The flood.
const UINT FloodMessage = WM_APP + 0x1F10;
const UINT FloodDoneMessage = WM_APP + 0x1F11;
const int Posters = 2;
const double FloodSeconds = 1.0;
const DWORD FloodPatienceMs = 60000;
// The relay's cost a message against without it, at most this.
const double TargetFloodRatio = 1.2;
// The best of so many runs: the machine's other work slows a run down.
const int FloodRuns = 2;

struct Poster {
    HWND window;
    long long until;
    long posted;
};
// Posters that have posted their last message.
volatile LONG gPostersDone = 0;

DWORD WINAPI PostFlatOut(void *context)
{
    Poster *poster = (Poster *)context;
    while (CounterNow() < poster->until) {
        if (PostMessageA(poster->window, FloodMessage, 0, 0))
            poster->posted++;
    }
    PostMessageA(poster->window, FloodDoneMessage, 0, 0);
    InterlockedIncrement(&gPostersDone);
    return 0;
}

struct FloodFigures {
    long posted;
    double untilLastMs;    // from the start to the last message handled
    double usPerMessage;   // of that time
    // Once the posters have stopped, the thread alone takes what is left:
    // what a message costs it then, with no poster beside it.
    double drainUsPerMessage;
    bool complete;
};

// The player's thread takes its messages while the posters post.
FloodFigures Flood(HWND window)
{
    Poster posters[Posters];
    gPostersDone = 0;
    long long start = CounterNow();
    HANDLE threads[Posters];
    for (int p = 0; p < Posters; p++) {
        posters[p] = { window, start + (long long)(FloodSeconds * CounterFrequency()), 0 };
        threads[p] = CreateThread(nullptr, 0, PostFlatOut, &posters[p], 0, nullptr);
    }
    long handled = 0;
    int done = 0;
    long long giveUp = start + (long long)FloodPatienceMs * CounterFrequency() / 1000;
    long long last = start;
    long long postingEnded = 0;
    long handledThen = 0;
    while (done < Posters && CounterNow() < giveUp) {
        if (!postingEnded && gPostersDone == Posters) {
            postingEnded = CounterNow();
            handledThen = handled;
        }
        MSG message;
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            continue;
        }
        if (message.hwnd == window && message.message == FloodMessage)
            handled++;
        if (message.hwnd == window && message.message == FloodDoneMessage) {
            done++;
            last = CounterNow();
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    WaitForMultipleObjects(Posters, threads, TRUE, INFINITE);
    FloodFigures f;
    f.posted = 0;
    for (int p = 0; p < Posters; p++) {
        CloseHandle(threads[p]);
        f.posted += posters[p].posted;
    }
    f.complete = done == Posters && handled == f.posted;
    f.untilLastMs = TicksToMicroseconds((double)(last - start)) / 1000;
    f.usPerMessage = f.posted ? f.untilLastMs * 1000 / f.posted : 0;
    long drained = f.posted - handledThen;
    f.drainUsPerMessage =
        postingEnded && drained > 0 ? TicksToMicroseconds((double)(last - postingEnded)) / drained : 0;
    return f;
}

enum FloodSetting { Direct, RelayIdle, RelayPlaying, FloodSettingCount };
const char *const FloodNames[FloodSettingCount] = { "without the relay", "relay loaded, idle",
                                                    "relay, a track playing (defaults)" };
char gLongTrack[] = "C:\\Music\\440hz_60000ms.tone";

bool MeasureFlood(FloodSetting setting, FloodFigures *figures)
{
    bool relay = setting != Direct;
    PluginHost host("in_tone.dll", relay ? "in_tone.dll" : "", relay ? "in_morvix.dll" : "in_tone.dll");
    In_Module *module = host.Load();
    if (!module)
        return false;
    host.Connect();
    module->outMod = testhost::RealTimePlayerOutModule();
    host.Init();
    if (setting == RelayPlaying) {
        module->IsOurFile(gLongTrack);
        module->Play(gLongTrack);
    }
    testhost::PumpFor(300);
    *figures = Flood(host.MainWindow());
    if (setting == RelayPlaying)
        module->Stop();
    testhost::PumpFor(100);
    return figures->complete;
}

} // namespace

bool RunPlayerThreadBench()
{
    printf("8. The player's thread: a record as a track starts (the tone plug-in behind the\n"
           "   relay, a 300 ms track flat out, Play after %lu ms quiet, %d runs, window shown)\n",
           (unsigned long)QuietMs, StartRuns);
    printf("   %-30s %12s %12s %14s %10s\n", "", "Play median", "Play longest", "to end median",
           "record ms");
    bool met = true;
    StartFigures base = {};
    for (int c = 0; c < StartCaseCount; c++) {
        StartFigures f = {};
        bool ran = MeasureTrackStart(StartCases[c], &f);
        if (c == 0)
            base = f;
        double cost = f.medianPlayMs - base.medianPlayMs;
        bool missed = !ran || (c > 0 && cost > TargetRecordCostMs);
        if (missed)
            met = false;
        printf("   %-30s %9.2f ms %9.2f ms %11.2f ms %10.2f%s\n", StartCases[c].name, f.medianPlayMs,
               f.longestPlayMs, f.medianToEndMs, c ? cost : 0.0, missed ? "  (missed)" : "");
    }
    printf("   target: a record costs Play at most %.1f ms (median against every switch off)\n",
           TargetRecordCostMs);

    printf("   The posted-message flood: %d threads post to the player's main window flat out for\n"
           "   %.0f s while its thread takes its messages (the best of %d runs)\n",
           Posters, FloodSeconds, FloodRuns);
    printf("   %-36s %8s %13s %11s %11s %7s\n", "", "posted", "last handled", "us/message", "drain us/m",
           "ratio");
    FloodFigures flood[FloodSettingCount] = {};
    bool floodMet = true;
    for (int s = 0; s < FloodSettingCount; s++) {
        bool ran = true;
        for (int run = 0; run < FloodRuns; run++) {
            FloodFigures f = {};
            ran = MeasureFlood((FloodSetting)s, &f) && ran;
            if (run == 0 || f.drainUsPerMessage < flood[s].drainUsPerMessage)
                flood[s] = f;
        }
        double ratio =
            flood[0].drainUsPerMessage > 0 ? flood[s].drainUsPerMessage / flood[0].drainUsPerMessage : 0;
        bool missed = !ran || (s > 0 && ratio > TargetFloodRatio);
        if (missed)
            floodMet = false;
        printf("   %-36s %8ld %10.0f ms %11.1f %11.1f %6.2fx%s\n", FloodNames[s], flood[s].posted,
               flood[s].untilLastMs, flood[s].usPerMessage, flood[s].drainUsPerMessage, ratio,
               missed ? "  (missed)" : "");
    }
    printf("   (us/message: from the start to the last handled, a message; drain: a message once the\n"
           "   posters have stopped, the thread alone; ratio: of the drain, against without the relay)\n");
    printf("   target: with the relay, at most %.1fx the cost a message without it%s\n\n", TargetFloodRatio,
           floodMet ? "" : "  (missed)");
    return met && floodMet;
}
