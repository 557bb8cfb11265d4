// The pacing of the log window's visits: when the lines that wait come
// into the list, and when the screen catches up with the list.  Its state
// is the timers and wake-ups on their way and the times of the last
// delivery and repaint; it also keeps the check under a visit that the
// player's posted messages hold back, and the window's pause, which holds
// the deliveries.
#include "LogPacing.h"

#include "LineSink.h"
#include "LogCaption.h"
#include "LogList.h"
#include "ReaderPlace.h"
#include "SettingsMenu.h"

#include <atomic>

// The log takes its share of the window's thread, which is the player's,
// by what its work costs: each visit measures what its delivery and its
// repaint took, and the next one waits in proportion, whatever a repaint
// costs on this system (some milliseconds under Wine, far less on
// Windows).  Visits come at the resume timer's tick, which the system
// makes only when no posted message waits, so the player's own messages
// always go first.
// How long one delivery may hold the window's thread.
const DWORD DeliveryBudgetMs = 10;
// After a delivery that took D, the next one waits D times this: lines
// from other threads take at most a fifth of the thread.
const long long DeliveryPace = 4;
// After a repaint that took R, the next one waits R times this while lines
// keep coming (a seventeenth of the thread)...
const long long RepaintPace = 16;
// ...but no longer than this, so that the screen stays live...
const long long LongestRepaintWaitUs = 200000;
// ...and once no line has been written for QuietUs, only R times this,
// so that the screen shows the last line soon after it came.
const long long QuietRepaintPace = 3;
const long long QuietUs = 25000;
// The window goes on visiting by itself this long after lines last came,
// so that a writer that logs steadily need not wake it for every line.
const long long LingerUs = 100000;
// A repaint goes with a delivery in one visit only while the two would
// hold the thread no longer than this together; else it waits for a visit
// of its own.
const long long LongestVisitUs = 20000;
// The wParam of a wake-up of our own: it visits at once.  The sink's carry
// 0 and only ask for a visit.
const WPARAM VisitNow = 1;
// The wParam of the check that a posted message of ours makes while the
// player's messages would hold the resume timer's tick back.
const WPARAM VisitCheck = 3;

// One WM_LOG_WAKE of ours is in the queue.
static std::atomic<bool> gWakePosted { false };
// A visit is due at gVisitDue (microseconds): the resume timer is set.
static std::atomic<bool> gResumeTimerSet { false };
static std::atomic<long long> gVisitDue { 0 };
// The pacing: the earliest times of the next delivery and of the next
// repaint while lines keep coming and once they have stopped; the time
// lines last went into the list; what the last repaint took.
static long long gNextDelivery = 0;
static long long gNextRepaint = 0;
static long long gNextQuietRepaint = 0;
static long long gLastLinesAt = 0;
static long long gLastRepaintUs = 0;
// True while the window's procedure handles a delivery.
static std::atomic<bool> gInDelivery { false };
// One check of ours (VisitCheck) is in the queue.
static bool gCheckPosted = false;

static void PostWake(HWND window)
{
    if (gWakePosted.exchange(true))
        return;
    if (!PostMessageA(window, WM_LOG_WAKE, VisitNow, 0))
        gWakePosted = false;
    if (!gWakePosted && !gResumeTimerSet) {
        // The queue is full: a timer tick comes once it has emptied.
        gResumeTimerSet = SetTimer(window, ResumeTimerId, USER_TIMER_MINIMUM, nullptr) != 0;
        gVisitDue = NowUs();
    }
}

void StopResumeTimer(HWND window)
{
    if (gResumeTimerSet)
        KillTimer(window, ResumeTimerId);
    gResumeTimerSet = false;
}

// The system makes the resume timer's tick only once no posted message
// waits: a player whose queue always holds one (a plug-in that posts to it
// flat out) would never see it.  So while posted messages wait, a check of
// ours goes in behind them, and comes back behind the next ones until the
// visit is due.  It costs the player one message of ours for each queue of
// its own, and nothing while its queue empties, as the tick then comes.
// (A hook on the thread's queue did this once, at every message the
// thread took, which under Wine cost the player more than its own handling
// of the message; a timer of the system's thread pool did it next, whose
// thread kept a process that overflowed its stack from ending under Wine.)
static void CheckBehindPostedMessages(HWND window)
{
    if (gCheckPosted || !(HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE))
        return;
    gCheckPosted = PostMessageA(window, WM_LOG_WAKE, VisitCheck, 0) != 0;
}

// Asks for a visit at `due`, unless one is due sooner already; writers need
// not wake the window meanwhile.
static void ScheduleVisit(HWND window, long long due)
{
    long long now = NowUs();
    long long waitMs = due > now ? (due - now + 999) / 1000 : 0;
    if (waitMs < USER_TIMER_MINIMUM)
        waitMs = USER_TIMER_MINIMUM;
    if (gResumeTimerSet && gVisitDue <= now + waitMs * 1000) {
        CheckBehindPostedMessages(window);
        return;
    }
    if (SetTimer(window, ResumeTimerId, (UINT)waitMs, nullptr)) {
        gResumeTimerSet = true;
        gVisitDue = now + waitMs * 1000;
        CheckBehindPostedMessages(window);
    } else {
        PostWake(window);
    }
    ExpectOwnerVisit();
}

// When the screen is to catch up with the lines in the list.
static long long RepaintDue()
{
    long long quiet = NowUs() + QuietUs - MicrosecondsSinceNewestLine();
    if (quiet < gNextQuietRepaint)
        quiet = gNextQuietRepaint;
    return quiet < gNextRepaint ? quiet : gNextRepaint;
}

// Whether the screen is to catch up now.
static bool RepaintIsDue(long long now)
{
    if (!PaintingIsHeld())
        return false;
    bool quiet = !LinesAreWaiting() && MicrosecondsSinceNewestLine() >= QuietUs;
    return now >= (quiet ? gNextQuietRepaint : gNextRepaint);
}

// One visit: the lines that wait, if a delivery is due, then the screen,
// if a repaint is due; then the next visit, unless nothing is left to do.
// A repaint that would not fit beside a delivery in one visit has a visit
// to itself, and the lines wait for the next.
void Visit(HWND window)
{
    long long now = NowUs();
    bool repaintOnly =
        RepaintIsDue(now) && gLastRepaintUs + DeliveryBudgetMs * 1000LL > LongestVisitUs;
    long long delivering = 0;
    if (!repaintOnly && !LogWindowPaused() && now >= gNextDelivery && LinesAreWaiting()) {
        gInDelivery = true;
        DeliveryResult result = DeliverWaitingLines(DeliveryBudgetMs);
        gInDelivery = false;
        EndUnseenChange(window);
        long long end = NowUs();
        delivering = end - now;
        if (result != NoLinesWaiting)
            gNextDelivery = end + delivering * DeliveryPace;
        now = end;
    }
    if (RepaintIsDue(now) && (!delivering || delivering + gLastRepaintUs <= LongestVisitUs)) {
        ReleasePainting(window);
        long long end = NowUs();
        gLastRepaintUs = end - now;
        long long wait = gLastRepaintUs * RepaintPace;
        gNextRepaint = end + (wait < LongestRepaintWaitUs ? wait : LongestRepaintWaitUs);
        gNextQuietRepaint = end + gLastRepaintUs * QuietRepaintPace;
        now = end;
    }
    KeepCaptionCurrent(window);
    // Paused, the lines wait until the window resumes, which visits by
    // itself then.
    bool waiting = LinesAreWaiting() && !LogWindowPaused();
    if (waiting && PaintingIsHeld())
        ScheduleVisit(window, RepaintDue() < gNextDelivery ? RepaintDue() : gNextDelivery);
    else if (waiting)
        ScheduleVisit(window, gNextDelivery);
    else if (PaintingIsHeld())
        ScheduleVisit(window, RepaintDue());
    else if (now - gLastLinesAt < LingerUs)
        ScheduleVisit(window, now + QuietUs);
    else if (!LogWindowPaused() && !EndOwnerVisits())
        ScheduleVisit(window, gNextDelivery);
}

// A wake-up: the sink's asks for a visit, which comes at the resume
// timer's tick, behind the player's own posted messages; one of ours
// visits at once.
void OnWake(HWND window, WPARAM kind)
{
    if (kind == VisitNow) {
        gWakePosted = false;
        StopResumeTimer(window);
        Visit(window);
    } else if (kind == VisitCheck) {
        gCheckPosted = false;
        if (gResumeTimerSet && NowUs() >= gVisitDue) {
            StopResumeTimer(window);
            Visit(window);
        } else if (gResumeTimerSet) {
            CheckBehindPostedMessages(window);
        }
    } else if (kind == LogCatchUpNow) {
        // The lines that wait now, however long they take; not those that
        // come meanwhile, which a writer flat out would never let end.
        if (!LogWindowPaused() && LinesAreWaiting()) {
            gInDelivery = true;
            DeliverWaitingLines(60000);
            gInDelivery = false;
            EndUnseenChange(window);
        }
        Visit(window);
    } else if (gResumeTimerSet && NowUs() >= gVisitDue) {
        // The sink's, for a visit the player's messages held back.
        StopResumeTimer(window);
        Visit(window);
    } else {
        ScheduleVisit(window, gNextDelivery);
    }
}

// The check needs no start nor end of its own: a check that comes after
// the window has gone falls on the list box's own procedure, or on none.
void StartVisitWatch(HWND)
{
    gCheckPosted = false;
}

void StopVisitWatch()
{
}

void ResetPacing()
{
    gWakePosted = false;
    gResumeTimerSet = false;
    gNextDelivery = gNextRepaint = gNextQuietRepaint = gLastLinesAt = gLastRepaintUs = 0;
    NoteWindowPaused(false);
}

bool InDelivery()
{
    return gInDelivery;
}

void NoteLinesShown(HWND window)
{
    gLastLinesAt = NowUs();
    // A line of the window's own thread: the screen catches up at a visit
    // to come.
    if (!gInDelivery)
        ScheduleVisit(window, RepaintDue());
}

void PauseLogWindow(bool paused)
{
    HWND window = LogWindowHandle;
    if (!window || paused == LogWindowPaused())
        return;
    NoteWindowPaused(paused);
    HoldLineDelivery(paused);
    CheckPauseItem(paused);
    if (paused) {
        // The screen shows the list as it stands from now on.
        ReleasePainting(window);
    } else {
        // A place the reader took before or while pausing stays: the lines
        // that waited go in below it.  Else the window follows again.
        if (FollowsNewestLine() && LogLineCount)
            SelectLineInView(window, LogLineCount - 1);
        // The lines that waited come in at a visit of the window's own.
        StopResumeTimer(window);
        PostWake(window);
    }
    UpdateCaption(window);
}
