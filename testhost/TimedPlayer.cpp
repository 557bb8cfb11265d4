#include "TimedPlayer.h"

#include <vector>

namespace testhost {

namespace {

long long Now()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

double Milliseconds(long long ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return ticks * 1000.0 / frequency.QuadPart;
}

// The watching procedure in front of the log window.  Each message the
// loop handles and each call it makes is one visit; a visit in which the
// list took a line is a delivery.
WNDPROC gWatchedProc = nullptr;
unsigned long gVisit = 0;
unsigned long gLastInsertVisit = 0;
PlayerLoopFigures *gFigures = nullptr;
long long gLastRepaintAt = 0;

LRESULT CALLBACK WatchingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = CallWindowProcA(gWatchedProc, window, message, wParam, lParam);
    if (message == WM_SETREDRAW && wParam)
        gLastRepaintAt = Now();
    if (message == LB_INSERTSTRING && result != LB_ERR && result != LB_ERRSPACE && gFigures) {
        gFigures->linesShown++;
        if (gLastInsertVisit != gVisit) {
            gLastInsertVisit = gVisit;
            gFigures->deliveries++;
        }
    } else if (message == WM_SETREDRAW && wParam && gFigures) {
        gFigures->repaints++;
    }
    return result;
}

void Watch(HWND log, PlayerLoopFigures *figures)
{
    gFigures = figures;
    gLastRepaintAt = 0;
    gVisit = 1;
    gLastInsertVisit = 0;
    if (log)
        gWatchedProc = (WNDPROC)SetWindowLongPtrA(log, GWLP_WNDPROC, (LONG_PTR)WatchingProc);
}

void Unwatch(HWND log)
{
    if (log && gWatchedProc)
        SetWindowLongPtrA(log, GWLP_WNDPROC, (LONG_PTR)gWatchedProc);
    gWatchedProc = nullptr;
    gFigures = nullptr;
}

} // namespace

PlayerLoopFigures RunPlayerLoop(const PlayerLoopSetup &setup)
{
    PlayerLoopFigures f;
    In_Module *module = setup.module;
    HWND main = module->hMainWindow;
    Watch(setup.logWindow, &f);

    long long start = Now();
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    long long end = start + (long long)setup.runMs * frequency.QuadPart / 1000;
    long long lastTick = start;
    bool starting = true;
    std::vector<long long> logMessageStarts;
    // A call into the module, timed, as one visit.
    auto timed = [&](const std::function<void()> &call, bool setVolume) {
        gVisit++;
        long long before = Now();
        call();
        double ms = Milliseconds(Now() - before);
        f.callsMs += ms;
        if (ms > f.longestCallMs && !starting)
            f.longestCallMs = ms;
        if (setVolume) {
            f.setVolumeCalls++;
            if (ms > f.longestSetVolumeMs)
                f.longestSetVolumeMs = ms;
        }
    };
    SetTimer(main, PlayerTimerId, PlayerTimerMs, nullptr);
    // As the player does: the plug-in is asked whether the file is its
    // own (which hands it the player's main window) and then plays it.
    if (setup.file) {
        long long playStart = Now();
        timed([&] { module->IsOurFile(setup.file); module->Play(setup.file); }, false);
        f.playMs = Milliseconds(Now() - playStart);
    }
    starting = false;
    long long stopAt = end;
    long long posted = 0;
    long long endedAt = 0;
    while (Now() < stopAt) {
        MSG message;
        // The timer wakes the loop at least every tick, unless posted
        // messages stand in its way: then there are messages to handle.
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, PlayerTimerMs, QS_ALLINPUT);
            continue;
        }
        gVisit++;
        long long taken = Now();
        // After the end of the track the messages are only handled, for
        // the screen to catch up; the figures are those of the track.
        if (f.ended) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
            continue;
        }
        if (message.hwnd == main && message.message == WM_TIMER &&
            message.wParam == PlayerTimerId) {
            f.ticks++;
            double gap = Milliseconds(taken - lastTick);
            if (gap > f.longestGapMs)
                f.longestGapMs = gap;
            lastTick = taken;
            timed([&] { module->GetOutputTime(); }, false);
            if (setup.setVolumeEveryTicks && f.ticks % setup.setVolumeEveryTicks == 0)
                timed([&] { module->SetVolume(200 + f.ticks % 50); }, true);
            continue;
        }
        if (message.hwnd == main && message.message == WM_WA_MPEG_EOF) {
            f.ended = true;
            endedAt = taken;
            stopAt = taken + (long long)setup.afterEndMs * frequency.QuadPart / 1000;
            if (setup.postedAt) {
                posted = setup.postedAt();
                if (posted) {
                    f.endOfTrackWaitMs = Milliseconds(taken - posted);
                    for (long long at : logMessageStarts)
                        f.logMessagesAheadOfEndOfTrack += at >= posted;
                }
            }
            continue;
        }
        bool log = setup.logWindow && message.hwnd == setup.logWindow;
        if (log && message.message >= WM_APP && message.message < 0xC000)
            f.wakeUps++;
        TranslateMessage(&message);
        DispatchMessageA(&message);
        if (log) {
            logMessageStarts.push_back(taken);
            double ms = Milliseconds(Now() - taken);
            f.logMessagesMs += ms;
            if (ms > f.longestLogMessageMs) {
                f.longestLogMessageMs = ms;
                f.longestLogMessage = message.message;
            }
        }
    }
    long long stopped = f.ended ? endedAt : Now();
    if (posted && gLastRepaintAt > posted)
        f.screenAfterEndMs = Milliseconds(gLastRepaintAt - posted);
    f.runMs = Milliseconds(stopped - start);
    if (Milliseconds(stopped - lastTick) > f.longestGapMs)
        f.longestGapMs = Milliseconds(stopped - lastTick);
    KillTimer(main, PlayerTimerId);
    Unwatch(setup.logWindow);
    return f;
}

} // namespace testhost
