// The log window: a top-level list box with its own caption, no frame
// window around it.  The lines come from the line sink, which the window
// opens when it is created and closes when it goes.
//
// Invariant of the list, kept by ShowLines, ClearLogLines and
// ShowLinesInCurrentForm, the only places that change its lines once the
// window exists:
//   - The list holds LogLineCount log lines, oldest first, at most
//     MaxLogLines, then one blank item, which stays last for the life of
//     the window.  A new window starts with the blank item alone and a
//     count of 0.
//   - Once ShowLines returns, the newest log line alone is selected and the
//     end of the list is in view, as if every line had selected and
//     scrolled to itself: nothing can look at the list in between.  But
//     while the reader holds a place of their own (ReaderPlace.h), lines
//     go in and the selection, the caret, the anchor and the first line
//     in view stay on the lines they were on, as the cap pushes out the
//     oldest lines.
//   - Every line is shown in the prefix's form gShownForm, and keeps its
//     stamp (milliseconds and thread number) as its item data.
//   - While paused the sink holds its lines back: nothing changes the list
//     but the reader.
//   - While PaintingIsHeld(), the list does not paint (WM_SETREDRAW off):
//     under Wine a list box repaints its scroll bar for every change, some
//     milliseconds each, so lines go in unpainted and the screen catches up
//     at a visit of the window's own, paced by what a repaint costs: soon
//     after the lines stop coming, and at least every few hundred
//     milliseconds while they keep coming.  A visit is then always due
//     (the resume timer, or a wake-up of ours), and one of them ends the
//     hold.  What the reader does, a new size and a paint the system asks
//     for end it at once, so that the screen never shows rows that the
//     list no longer has there.
#include "LogWindow.h"

#include "FindBox.h"
#include "LineSink.h"
#include "LogClipboard.h"
#include "LogSaving.h"
#include "ReaderPlace.h"
#include "SettingsMenu.h"
#include "TextEncoding.h"

#include <cstring>
#include <cwchar>

// Before any load, as LogWindowPlacement.h states.
LogWindowPlacementValues LogWindowPlacement =
    DefaultLogWindowPlacement(DefaultLogWindowWidth, DefaultLogWindowHeight);

bool SettingsMenuOpen = false;

const DWORD LogWindowExStyle = WS_EX_APPWINDOW | WS_EX_CLIENTEDGE | WS_EX_TOOLWINDOW;
const DWORD LogWindowStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_VSCROLL | WS_THICKFRAME |
                             WS_MAXIMIZEBOX | LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT |
                             LBS_EXTENDEDSEL | LBS_DISABLENOSCROLL;
static_assert(LogWindowExStyle == 0x00040280, "log window extended style");
static_assert(LogWindowStyle == 0x90E51941, "log window style");

const int MinimumWidth = 300;
const int MinimumHeight = 200;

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
// Fewer lines than this to push out are deleted one by one, and so are
// they when more than RestartKeepsAtMost lines would stay: reading them
// back and putting them in again would hold the thread past a delivery's
// budget.
const unsigned int SmallestRestart = 256;
const unsigned int RestartKeepsAtMost = 1000;
// A repaint goes with a delivery in one visit only while the two would
// hold the thread no longer than this together; else it waits for a visit
// of its own.
const long long LongestVisitUs = 20000;
// A visit that has not come this long after it was due (a player whose
// queue always holds a posted message never lets a timer tick come), or
// lines that waited this long with nothing on its way, are fetched by a
// wake-up of our own, posted behind the player's messages.
const DWORD OverdueMs = 50;
// The wParam of a wake-up of our own: it visits at once.  The sink's carry
// 0 and only ask for a visit.
const WPARAM VisitNow = 1;

// True while DestroyLogWindow destroys the window, to tell that apart
// from a window destroyed by other means.
static bool gDestroyingWindow = false;
// One WM_LOG_WAKE of ours is in the queue.
static bool gWakePosted = false;
// A visit is due at gVisitDue (microseconds): the resume timer is set.
static bool gResumeTimerSet = false;
static long long gVisitDue = 0;
// The pacing: the earliest times of the next delivery and of the next
// repaint while lines keep coming and once they have stopped; the time
// lines last went into the list; what the last repaint took.
static long long gNextDelivery = 0;
static long long gNextRepaint = 0;
static long long gNextQuietRepaint = 0;
static long long gLastLinesAt = 0;
static long long gLastRepaintUs = 0;
// True while the window's procedure handles a delivery.
static bool gInDelivery = false;
// Sees every message the window's thread takes from its queue.
static HHOOK gMessageHook = nullptr;
// Paused: the sink holds the lines back (HoldLineDelivery).
static bool gPaused = false;
// The form in which the list shows every one of its lines' prefixes.
static PrefixForm gShownForm = {};
// The caption: the usual text, and what the window last added to it.
// The count of new lines is of the lines the sink took since the window
// paused or the reader took a place (gTakenAtStop).
enum WindowState { StateFollowing, StateHeld, StatePaused };
const size_t CaptionSize = MAX_PATH + 64;
static wchar_t gUsualCaption[MAX_PATH];
static WindowState gCaptionState = StateFollowing;
static unsigned long gTakenAtStop = 0;
static unsigned long gCaptionCount = 0;
static long long gCaptionAt = 0;
static bool gCaptionTimerSet = false;
// The caption's count is brought up to date at most this often.
const long long CaptionEveryUs = 250000;

static long long NowUs()
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return now.QuadPart / frequency.QuadPart * 1000000 +
           now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

static void PostWake(HWND window)
{
    if (gWakePosted)
        return;
    if (PostMessageA(window, WM_LOG_WAKE, VisitNow, 0)) {
        gWakePosted = true;
    } else if (!gResumeTimerSet) {
        // The queue is full: a timer tick comes once it has emptied.
        gResumeTimerSet = SetTimer(window, ResumeTimerId, USER_TIMER_MINIMUM, nullptr) != 0;
        gVisitDue = NowUs();
    }
}

static void StopResumeTimer(HWND window)
{
    if (gResumeTimerSet)
        KillTimer(window, ResumeTimerId);
    gResumeTimerSet = false;
}

// Asks for a visit at `due`, unless one is due sooner already; writers need
// not wake the window meanwhile.
static void ScheduleVisit(HWND window, long long due)
{
    long long now = NowUs();
    long long waitMs = due > now ? (due - now + 999) / 1000 : 0;
    if (waitMs < USER_TIMER_MINIMUM)
        waitMs = USER_TIMER_MINIMUM;
    if (gResumeTimerSet && gVisitDue <= now + waitMs * 1000)
        return;
    if (SetTimer(window, ResumeTimerId, (UINT)waitMs, nullptr)) {
        gResumeTimerSet = true;
        gVisitDue = now + waitMs * 1000;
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

// Each item keeps its line's stamp as its item data, the milliseconds in
// the low ten bits and the thread's number above them, so that the line
// can be shown again in another prefix's form.
const unsigned long MostPackedThread = (1ul << 22) - 1;
static LPARAM PackStamp(const LineStamp &stamp)
{
    unsigned long thread = stamp.thread < MostPackedThread ? stamp.thread : MostPackedThread;
    return (LPARAM)((thread << 10) | (stamp.milliseconds % 1000u));
}

static LineStamp UnpackStamp(LPARAM data, PrefixForm form)
{
    LineStamp stamp;
    stamp.form = form;
    stamp.milliseconds = (unsigned short)((unsigned long)data & 0x3FF);
    stamp.thread = (unsigned long)data >> 10;
    return stamp;
}

// The one place where a log line goes into the list: above the blank item.
static void InsertWideLine(HWND window, const wchar_t *text, LPARAM stamp)
{
    LRESULT inserted = SendMessageW(window, LB_INSERTSTRING, LogLineCount, (LPARAM)text);
    // A list box that refused the line (no memory) keeps the count true.
    if (inserted != LB_ERR && inserted != LB_ERRSPACE) {
        SendMessageW(window, LB_SETITEMDATA, (WPARAM)inserted, stamp);
        LogLineCount++;
    }
}

static bool SameForm(PrefixForm a, PrefixForm b)
{
    return a.milliseconds == b.milliseconds && a.thread == b.thread;
}

// A line's text with its prefix in the form `to` in place of the one it
// has, into `out`, which has room for `outUnits`.  The prefix is ASCII.
static void ReformLine(const wchar_t *line, const LineStamp &stamp, PrefixForm to, wchar_t *out,
                       size_t outUnits)
{
    char clock[8];
    for (int i = 0; i < 8; i++)
        clock[i] = line[i] ? (char)line[i] : ' ';
    size_t from = PrefixLengthOf(stamp, stamp.form);
    size_t length = wcslen(line);
    if (from > length)
        from = length;
    char prefix[MaxPrefixLength];
    size_t prefixLength = FormatPrefix(clock, stamp, to, prefix);
    size_t at = 0;
    for (; at < prefixLength && at + 1 < outUnits; at++)
        out[at] = (wchar_t)(unsigned char)prefix[at];
    size_t rest = length - from;
    if (at + rest + 1 > outUnits)
        rest = outUnits - at - 1;
    wmemcpy(out + at, line + from, rest);
    out[at + rest] = L'\0';
}

// Inserts one of the sink's lines, UTF-8, as the UTF-16 text the list
// keeps.  Most lines fit a buffer on the stack; a longer one gets one of
// its own size.
// A line made in another form than the list shows (queued before a prefix
// switch was flipped) is shown in the list's form.
static void InsertLine(HWND window, const char *line)
{
    const size_t StackUnits = 1024;
    wchar_t onStack[StackUnits];
    LineStamp stamp = StampOfLine(line);
    bool reform = !SameForm(stamp.form, gShownForm);
    size_t units = strlen(line) + 1 + (reform ? MaxPrefixLength : 0);
    wchar_t *wide = onStack;
    if (units > StackUnits)
        wide = (wchar_t *)HeapAlloc(GetProcessHeap(), 0, units * sizeof(wchar_t));
    if (!wide)
        return;
    Utf8ToWide(line, wide, units);
    if (reform) {
        wchar_t *reformed = (wchar_t *)HeapAlloc(GetProcessHeap(), 0, units * sizeof(wchar_t));
        if (reformed) {
            ReformLine(wide, stamp, gShownForm, reformed, units);
            wcscpy(wide, reformed);
            HeapFree(GetProcessHeap(), 0, reformed);
        }
    }
    InsertWideLine(window, wide, PackStamp(stamp));
    if (wide != onStack)
        HeapFree(GetProcessHeap(), 0, wide);
}

// Starts the list afresh with its newest `keep` lines, shown in the
// prefix's form `form`.  For lines that push out most of the list this is
// much cheaper than deleting the oldest lines one by one, as each deletion
// moves every item behind it; and a list box cannot change an item's text
// but by taking it out.  With `keepSelection` the lines that stay keep
// their selection (the reader's).  False when there was no memory for the
// kept lines' text: the list is then as it was.
static bool RestartListKeeping(HWND window, unsigned int keep, bool keepSelection, PrefixForm form)
{
    unsigned int first = LogLineCount - keep;
    bool reform = !SameForm(form, gShownForm);
    size_t total = 0;
    for (unsigned int i = first; i < LogLineCount; i++) {
        LRESULT length = SendMessageW(window, LB_GETTEXTLEN, i, 0);
        total += (length > 0 ? (size_t)length : 0) + 1 + (reform ? MaxPrefixLength : 0);
    }
    wchar_t *texts = total ? (wchar_t *)HeapAlloc(GetProcessHeap(), 0, total * sizeof(wchar_t)) : nullptr;
    bool *selected = keepSelection && keep ? (bool *)HeapAlloc(GetProcessHeap(), 0, keep) : nullptr;
    LPARAM *stamps = keep ? (LPARAM *)HeapAlloc(GetProcessHeap(), 0, keep * sizeof(LPARAM)) : nullptr;
    const size_t LineUnits = 1024;
    wchar_t *line = reform ? (wchar_t *)HeapAlloc(GetProcessHeap(), 0, LineUnits * sizeof(wchar_t)) : nullptr;
    bool ok = (!total || texts) && (!keepSelection || !keep || selected) && (!keep || stamps) &&
              (!reform || line);
    size_t at = 0;
    for (unsigned int i = first; ok && i < LogLineCount; i++) {
        LRESULT length = SendMessageW(window, LB_GETTEXTLEN, i, 0);
        LPARAM stamp = SendMessageW(window, LB_GETITEMDATA, i, 0);
        stamps[i - first] = stamp;
        texts[at] = L'\0';
        if (!reform && length > 0 && at + (size_t)length < total) {
            SendMessageW(window, LB_GETTEXT, i, (LPARAM)(texts + at));
        } else if (reform && length > 0) {
            wchar_t *own = (size_t)length < LineUnits
                               ? line
                               : (wchar_t *)HeapAlloc(GetProcessHeap(), 0, ((size_t)length + 1) * sizeof(wchar_t));
            if (own) {
                own[0] = L'\0';
                SendMessageW(window, LB_GETTEXT, i, (LPARAM)own);
                ReformLine(own, UnpackStamp(stamp, gShownForm), form, texts + at, total - at);
                if (own != line)
                    HeapFree(GetProcessHeap(), 0, own);
            }
        }
        at += wcslen(texts + at) + 1;
        if (selected)
            selected[i - first] = SendMessageW(window, LB_GETSEL, i, 0) > 0;
    }
    if (ok) {
        SendMessageA(window, LB_RESETCONTENT, 0, 0);
        SendMessageA(window, LB_INSERTSTRING, 0, (LPARAM)"");
        LogLineCount = 0;
        gShownForm = form;
        at = 0;
        for (unsigned int i = 0; i < keep; i++) {
            InsertWideLine(window, texts + at, stamps[i]);
            at += wcslen(texts + at) + 1;
        }
        for (unsigned int i = 0; selected && i < keep && i < LogLineCount; i++) {
            if (selected[i])
                SendMessageW(window, LB_SETSEL, TRUE, i);
        }
    }
    void *blocks[] = { texts, selected, stamps, line };
    for (void *block : blocks) {
        if (block)
            HeapFree(GetProcessHeap(), 0, block);
    }
    return ok;
}

// The newest line alone selected and the end of the list in view.
static void SelectNewestLine(HWND window)
{
    if (!LogLineCount)
        return;
    SendMessageA(window, LB_SETSEL, FALSE, -1);
    SendMessageA(window, LB_SETSEL, TRUE, LogLineCount - 1);
    // The caret and the anchor too, so that a key or a Shift+click of the
    // reader's starts from the newest line.
    SendMessageA(window, LB_SETANCHORINDEX, LogLineCount - 1, 0);
    SendMessageA(window, LB_SETCARETINDEX, LogLineCount - 1, FALSE);
    SendMessageA(window, LB_SETTOPINDEX, LogLineCount - 1, 0);
}

// After `deleted` of the oldest lines went: the caret, the anchor and the
// first line in view back on the lines they were on (a list box keeps
// them as indexes, which deleting items above moves onto other lines),
// or at the top when their lines went.  The selection went with its
// lines by itself.
static void KeepReaderPlace(HWND window, LRESULT top, LRESULT caret, LRESULT anchor, LRESULT deleted)
{
    if (!deleted)
        return;
    SendMessageA(window, LB_SETANCHORINDEX, anchor > deleted ? anchor - deleted : 0, 0);
    SendMessageA(window, LB_SETCARETINDEX, caret > deleted ? caret - deleted : 0, FALSE);
    SendMessageA(window, LB_SETTOPINDEX, top > deleted ? top - deleted : 0, 0);
}

// Whether lines that go in one by one, each pushing out the oldest, leave
// the first line in view and the caret where they are, in a list that
// follows its newest line: full, with its end in view and the caret on the
// newest line, each new line takes the index of the one before, so the
// list box neither scrolls nor draws a focus line, and the screen keeps
// its last picture by itself.  Such a change needs no unseen change, whose
// two flips of the visible bit are most of what one line costs under Wine.
static bool FollowedViewStaysPut(HWND window)
{
    if (LogLineCount < MaxLogLines ||
        SendMessageA(window, LB_GETCARETINDEX, 0, 0) != (LRESULT)LogLineCount - 1)
        return false;
    LRESULT top = SendMessageA(window, LB_GETTOPINDEX, 0, 0);
    LRESULT height = SendMessageA(window, LB_GETITEMHEIGHT, 0, 0);
    RECT client;
    if (top == LB_ERR || height == LB_ERR || height <= 0 || !GetClientRect(window, &client))
        return false;
    LRESULT rows = client.bottom / height;
    if (rows < 1)
        rows = 1;
    // The first line in view the newest line's scroll leaves: as far down
    // as the list box lets its view go.
    LRESULT lastTop = (LRESULT)LogLineCount + 1 - rows;
    if (lastTop < 0)
        lastTop = 0;
    return top == lastTop && lastTop <= (LRESULT)LogLineCount - 1;
}

// The sink's lines go in with painting held; the selection and the view go
// to the newest line once, at the end.  When the lines written so far push
// out most of the list, it starts afresh with the lines that stay, and the
// lines pushed out go at once, before the lines that push them out are
// all in: those are written already, and come at this or the next visit.
static_assert(MaxWaitingLines >= MaxLogLines, "a full queue refills the list");
static void ShowLines(char *const *lines, unsigned int count, unsigned int coming)
{
    HWND window = LogWindowHandle;
    if (!window || count == 0)
        return;
    HoldPainting(window);
    bool follow = FollowsNewestLine();
    // Deleting the oldest line costs more than reading a line that stays
    // and putting it back.
    unsigned int pushedOut = 0, staying = LogLineCount;
    if (LogLineCount + coming > MaxLogLines) {
        pushedOut = LogLineCount + coming - MaxLogLines;
        if (pushedOut > LogLineCount)
            pushedOut = LogLineCount;
        staying = LogLineCount - pushedOut;
    }
    bool restart =
        pushedOut >= SmallestRestart && pushedOut * 2 >= staying && staying <= RestartKeepsAtMost;
    // A window not on screen has nothing to keep from it.
    bool drawable = !UnseenChangeIsOn() && (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE);
    bool unseen = UnseenChangeIsOn() ||
                  (drawable && (restart || !follow || !FollowedViewStaysPut(window)));
    bool inPlace = drawable && !unseen;
    // Without it, the list box still marks the rows of the lines it took
    // to be painted (Wine does), and the paint that follows would end the
    // hold at every line: what the change marks is dropped again below,
    // as the catch-up paints the list whole.  A paint that waited already
    // (the window uncovered, say) stays.
    bool paintWaited = false;
    if (unseen)
        BeginUnseenChange(window);
    else if (inPlace)
        paintWaited = GetUpdateRect(window, nullptr, FALSE) != FALSE;
    LRESULT top = follow ? 0 : SendMessageA(window, LB_GETTOPINDEX, 0, 0);
    LRESULT caret = follow ? 0 : SendMessageA(window, LB_GETCARETINDEX, 0, 0);
    LRESULT anchor = follow ? 0 : SendMessageA(window, LB_GETANCHORINDEX, 0, 0);
    LRESULT deleted = 0;
    if (restart && RestartListKeeping(window, staying, !follow, gShownForm))
        deleted += pushedOut;
    for (unsigned int i = 0; i < count; i++) {
        if (LogLineCount >= MaxLogLines) {
            if (SendMessageA(window, LB_DELETESTRING, 0, 0) != LB_ERR) {
                LogLineCount--;
                deleted++;
            }
        }
        InsertLine(window, lines[i]);
    }
    if (follow)
        SelectNewestLine(window);
    else
        KeepReaderPlace(window, top, caret, anchor, deleted);
    // A delivery hands its lines over in parts: the visible bit comes back
    // once, when the delivery ends (each flip pair costs about 0.3 ms
    // under Wine).
    if (unseen && !gInDelivery)
        EndUnseenChange(window);
    else if (inPlace && !paintWaited)
        ValidateRect(window, nullptr);
    gLastLinesAt = NowUs();
    // A line of the window's own thread: the screen catches up at a visit
    // to come.
    if (!gInDelivery)
        ScheduleVisit(window, RepaintDue());
}

// Where the window stands, as its caption tells it.
static WindowState CurrentState()
{
    if (gPaused)
        return StatePaused;
    return FollowsNewestLine() ? StateFollowing : StateHeld;
}

// "1,234"
static void FormatCount(unsigned long count, wchar_t *text, size_t size)
{
    wchar_t digits[16];
    int length = swprintf(digits, 16, L"%lu", count);
    size_t at = 0;
    for (int i = 0; i < length && at + 1 < size; i++) {
        if (i && (length - i) % 3 == 0 && at + 2 < size)
            text[at++] = L',';
        text[at++] = digits[i];
    }
    text[at] = L'\0';
}

static void StopCaptionTimer(HWND window)
{
    if (gCaptionTimerSet)
        KillTimer(window, CaptionTimerId);
    gCaptionTimerSet = false;
}

// The caption says whether the window follows, holds the reader's place
// or is paused, and how many lines came since it stopped following.  A
// change of state shows at once; the count at most every CaptionEveryUs,
// kept up to date by a timer of its own while the window does not follow.
static void UpdateCaption(HWND window, bool now = true)
{
    WindowState state = CurrentState();
    if (state != gCaptionState && (state == StatePaused || gCaptionState == StateFollowing))
        gTakenAtStop = LinesTakenSoFar();
    long long at = NowUs();
    if (state == gCaptionState && (state == StateFollowing || (!now && at - gCaptionAt < CaptionEveryUs)))
        return;
    unsigned long count = state == StateFollowing ? 0 : LinesTakenSoFar() - gTakenAtStop;
    if (state == gCaptionState && count == gCaptionCount)
        return;
    gCaptionState = state;
    gCaptionCount = count;
    gCaptionAt = at;
    if (state == StateFollowing) {
        StopCaptionTimer(window);
        SetWindowTextW(window, gUsualCaption);
        return;
    }
    wchar_t number[32];
    FormatCount(count, number, 32);
    wchar_t caption[CaptionSize];
    swprintf(caption, CaptionSize, L"%ls - %ls, %ls new line%ls", gUsualCaption,
             state == StatePaused ? L"paused" : L"held", number, count == 1 ? L"" : L"s");
    SetWindowTextW(window, caption);
    if (!gCaptionTimerSet)
        gCaptionTimerSet = SetTimer(window, CaptionTimerId, (UINT)(CaptionEveryUs / 1000), nullptr) != 0;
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
static void Visit(HWND window)
{
    long long now = NowUs();
    bool repaintOnly =
        RepaintIsDue(now) && gLastRepaintUs + DeliveryBudgetMs * 1000LL > LongestVisitUs;
    long long delivering = 0;
    if (!repaintOnly && !gPaused && now >= gNextDelivery && LinesAreWaiting()) {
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
    if (CurrentState() != StateFollowing || gCaptionState != StateFollowing)
        UpdateCaption(window, false);
    // Paused, the lines wait until the window resumes, which visits by
    // itself then.
    bool waiting = LinesAreWaiting() && !gPaused;
    if (waiting && PaintingIsHeld())
        ScheduleVisit(window, RepaintDue() < gNextDelivery ? RepaintDue() : gNextDelivery);
    else if (waiting)
        ScheduleVisit(window, gNextDelivery);
    else if (PaintingIsHeld())
        ScheduleVisit(window, RepaintDue());
    else if (now - gLastLinesAt < LingerUs)
        ScheduleVisit(window, now + QuietUs);
    else if (!gPaused && !EndOwnerVisits())
        ScheduleVisit(window, gNextDelivery);
}

// A wake-up: the sink's asks for a visit, which comes at the resume
// timer's tick, behind the player's own posted messages; one of ours
// visits at once.
static void OnWake(HWND window, WPARAM kind)
{
    if (kind == VisitNow) {
        gWakePosted = false;
        StopResumeTimer(window);
        Visit(window);
    } else if (kind == LogCatchUpNow) {
        // The lines that wait now, however long they take; not those that
        // come meanwhile, which a writer flat out would never let end.
        if (!gPaused && LinesAreWaiting()) {
            gInDelivery = true;
            DeliverWaitingLines(60000);
            gInDelivery = false;
            EndUnseenChange(window);
        }
        Visit(window);
    } else {
        ScheduleVisit(window, gNextDelivery);
    }
}

// The safety net under the resume timer: a player whose queue always
// holds a posted message never lets a tick come, and a writer's wake-up
// can be lost.  But that player's thread still takes messages from its
// queue, and at each one this hook looks whether a visit is overdue, or
// lines have waited too long with nothing on its way, and then posts a
// wake-up of ours behind the player's messages.
static LRESULT CALLBACK OnMessageTaken(int code, WPARAM wParam, LPARAM lParam)
{
    // The player's message loop knows nothing of the find box: its keys
    // are handled here, on their way out of the queue.
    if (code == HC_ACTION && wParam == PM_REMOVE)
        FindBoxTakesMessage((MSG *)lParam);
    if (code == HC_ACTION && LogWindowHandle && !gWakePosted && !gInDelivery && !gPaused) {
        bool late = gResumeTimerSet ? NowUs() - gVisitDue >= (long long)OverdueMs * 1000
                                    : WaitingLinesOverdueMs() >= OverdueMs;
        if (late)
            PostWake(LogWindowHandle);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

static void RemoveMessageHook()
{
    if (gMessageHook)
        UnhookWindowsHookEx(gMessageHook);
    gMessageHook = nullptr;
}

int CreateLogWindow(HINSTANCE instance, const char *title)
{
    wchar_t wideTitle[MAX_PATH];
    Utf8ToWide(title, wideTitle, MAX_PATH);
    return CreateLogWindow(instance, wideTitle);
}

// A Unicode window, so that the list keeps every character of every line.
int CreateLogWindow(HINSTANCE instance, const wchar_t *title)
{
    LogLineCount = 0;
    const LogWindowPlacementValues &p = LogWindowPlacement;
    HWND window = CreateWindowExW(LogWindowExStyle, L"LISTBOX", title, LogWindowStyle,
                                  p.xNormalPosition, p.yNormalPosition, p.cxNormalPosition,
                                  p.cyNormalPosition, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 0;
    LogWindowHandle = window;
    FollowNewestLineAgain();
    ForgetPaintingHold();
    ForgetFindBoxPlace();
    gPaused = false;
    gShownForm = CurrentPrefixForm();
    wcsncpy(gUsualCaption, title, MAX_PATH - 1);
    gUsualCaption[MAX_PATH - 1] = L'\0';
    gCaptionState = StateFollowing;
    gCaptionTimerSet = false;
    gWakePosted = false;
    gResumeTimerSet = false;
    gNextDelivery = gNextRepaint = gNextQuietRepaint = gLastLinesAt = gLastRepaintUs = 0;

    // Keep the rectangle the window was created with; take the saved show
    // state and maximised position.
    RECT created;
    GetWindowRect(window, &created);
    WINDOWPLACEMENT placement;
    memset(&placement, 0, sizeof placement);
    placement.length = sizeof placement;
    placement.flags = 0;
    placement.showCmd = p.iShowCmd;
    placement.ptMaxPosition.x = p.xMaxPosition;
    placement.ptMaxPosition.y = p.yMaxPosition;
    placement.rcNormalPosition = created;
    SetWindowPlacement(window, &placement);

    SendMessageA(window, LB_INSERTSTRING, 0, (LPARAM)"");
    SendMessageA(window, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), TRUE);

    // Installed only now, so that the size applied above is not held to
    // the minimum tracking size.
    ListBoxClassProc = (WNDPROC)GetWindowLongPtrW(window, GWLP_WNDPROC);
    if (ListBoxClassProc)
        SetWindowLongPtrW(window, GWLP_WNDPROC, (LONG_PTR)LogWindowProc);

    BuildSettingsMenu();
    RemoveMessageHook();
    gMessageHook = SetWindowsHookExA(WH_GETMESSAGE, OnMessageTaken, nullptr, GetCurrentThreadId());
    LineSinkOwner owner;
    owner.window = window;
    owner.wakeMessage = WM_LOG_WAKE;
    owner.ShowLines = ShowLines;
    OpenLineSink(owner);
    return 1;
}

// The window went away by other means than DestroyLogWindow: lines stop
// going to it, and the stored placement stays as it was, since a window on
// its way out no longer shows where it stood.
static void ForgetLostWindow()
{
    CloseLineSink();
    RemoveMessageHook();
    if (!SettingsMenuOpen)
        DestroySettingsMenu();
    LogWindowHandle = nullptr;
}

// Takes the window down, whichever thread calls: the window's own thread
// destroys it; another thread cannot, so it hands the window its class
// procedure back (nothing of ours is called any more, our timer's ticks
// and wake-ups fall on the list box's own procedure, which ignores them)
// and asks the window's thread to close it.  A settings menu that is open
// is ended, and destroyed once it has closed (OnContextMenu).
static void TakeDownWindow(HWND window)
{
    CloseLineSink();
    RemoveMessageHook();
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        if (SettingsMenuOpen)
            EndMenu();
        StopResumeTimer(window);
        gDestroyingWindow = true;
        DestroyWindow(window);
        gDestroyingWindow = false;
    } else {
        if (ListBoxClassProc)
            SetWindowLongPtrW(window, GWLP_WNDPROC, (LONG_PTR)ListBoxClassProc);
        LetGoOfFindBox();
        // The window's thread may be inside our procedure right now (a
        // delivery): a message it answers shows that it has left, before
        // the caller goes on to unload this code.  A thread that waits for
        // this one answers nothing, hence the time limit.
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, 200, &answer);
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    if (!SettingsMenuOpen)
        DestroySettingsMenu();
    LogWindowHandle = nullptr;
}

int DestroyLogWindow()
{
    if (!LogWindowHandle)
        return 0;
    WINDOWPLACEMENT placement;
    memset(&placement, 0, sizeof placement);
    placement.length = sizeof placement;
    if (GetWindowPlacement(LogWindowHandle, &placement)) {
        LogWindowPlacement.iShowCmd = (int)placement.showCmd;
        LogWindowPlacement.xMaxPosition = placement.ptMaxPosition.x;
        LogWindowPlacement.yMaxPosition = placement.ptMaxPosition.y;
        LogWindowPlacement.xNormalPosition = placement.rcNormalPosition.left;
        LogWindowPlacement.yNormalPosition = placement.rcNormalPosition.top;
        LogWindowPlacement.cxNormalPosition =
            placement.rcNormalPosition.right - placement.rcNormalPosition.left;
        LogWindowPlacement.cyNormalPosition =
            placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
    }
    TakeDownWindow(LogWindowHandle);
    return 1;
}

void AbandonLogWindow()
{
    if (LogWindowHandle)
        TakeDownWindow(LogWindowHandle);
}

// Ctrl+A: every log line, not the blank item below them, so that Ctrl+C
// then copies the whole log.
static void SelectAllLines(HWND window)
{
    SendMessageA(window, LB_SETSEL, FALSE, -1);
    if (LogLineCount)
        SendMessageA(window, LB_SELITEMRANGEEX, 0, LogLineCount - 1);
}

void ClearLogLines()
{
    HWND window = LogWindowHandle;
    if (!window)
        return;
    SendMessageA(window, LB_RESETCONTENT, 0, 0);
    SendMessageA(window, LB_INSERTSTRING, 0, (LPARAM)"");
    LogLineCount = 0;
    FollowNewestLineAgain();
    UpdateCaption(window);
}

void PauseLogWindow(bool paused)
{
    HWND window = LogWindowHandle;
    if (!window || paused == gPaused)
        return;
    gPaused = paused;
    HoldLineDelivery(paused);
    CheckPauseItem(paused);
    if (paused) {
        // The screen shows the list as it stands from now on.
        ReleasePainting(window);
    } else {
        FollowNewestLineAgain();
        if (LogLineCount)
            SelectLineInView(window, LogLineCount - 1);
        // The lines that waited come in at a visit of the window's own.
        StopResumeTimer(window);
        PostWake(window);
    }
    UpdateCaption(window);
}

bool LogWindowPaused()
{
    return gPaused;
}

void ShowLinesInCurrentForm()
{
    HWND window = LogWindowHandle;
    PrefixForm form = CurrentPrefixForm();
    if (!window || SameForm(form, gShownForm))
        return;
    bool held = PaintingIsHeld();
    HoldPainting(window);
    BeginUnseenChange(window);
    LRESULT top = SendMessageA(window, LB_GETTOPINDEX, 0, 0);
    LRESULT caret = SendMessageA(window, LB_GETCARETINDEX, 0, 0);
    LRESULT anchor = SendMessageA(window, LB_GETANCHORINDEX, 0, 0);
    if (RestartListKeeping(window, LogLineCount, true, form)) {
        SendMessageA(window, LB_SETANCHORINDEX, anchor, 0);
        SendMessageA(window, LB_SETCARETINDEX, caret, FALSE);
        SendMessageA(window, LB_SETTOPINDEX, top, 0);
    }
    EndUnseenChange(window);
    if (!held)
        ReleasePainting(window);
}

// What the list box did with a message of the reader's: the selection or
// the view may have moved.  The screen first catches up with the list, so
// that what the list box paints of the reader's doing lands on a true
// picture.
static LRESULT PassReaderAction(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                ReaderAction action)
{
    ReleasePainting(window);
    LRESULT result = CallWindowProcW(ListBoxClassProc, window, message, wParam, lParam);
    NoteReaderAction(window, action);
    UpdateCaption(window, false);
    return result;
}

static LRESULT OnKeyDown(HWND window, WPARAM key, LPARAM lParam)
{
    bool control = GetKeyState(VK_CONTROL) < 0;
    if (key == 'C' && control) {
        CopySelectedLines(window);
        return 0;
    }
    if (key == 'A' && control) {
        SelectAllLines(window);
        NoteReaderAction(window, ReaderSelected);
        UpdateCaption(window, false);
        return 0;
    }
    if (key == VK_PAUSE) {
        PauseLogWindow(!gPaused);
        return 0;
    }
    if (key == 'F' && control) {
        OpenFindBox(window);
        return 0;
    }
    if (key == VK_F3) {
        FindAgain(window, GetKeyState(VK_SHIFT) < 0);
        return 0;
    }
    // Shift+End selects up to the end: a place of the reader's.
    // End resumes a paused window, too.
    if (key == VK_END && GetKeyState(VK_SHIFT) >= 0) {
        ReleasePainting(window);
        CallWindowProcW(ListBoxClassProc, window, WM_KEYDOWN, key, lParam);
        NoteReaderAction(window, ReaderWentToEnd);
        if (LogLineCount)
            SelectLineInView(window, LogLineCount - 1);
        if (gPaused)
            PauseLogWindow(false);
        UpdateCaption(window, false);
        return 0;
    }
    return PassReaderAction(window, WM_KEYDOWN, key, lParam, ReaderSelected);
}

// What the settings menu left for the window to do.
static void RunMenuCommand(HWND window, int command)
{
    switch (command) {
    case FindCommand:
        OpenFindBox(window);
        break;
    case SaveLogCommand:
        SaveLogAs(window);
        break;
    case ClearLogCommand:
        ClearLogLines();
        break;
    case PauseCommand:
        PauseLogWindow(!gPaused);
        break;
    default:
        if (PrefixSwitchForCommand(command) >= 0)
            ShowLinesInCurrentForm();
        break;
    }
}

// While the menu is open the player's messages still run, and one of them
// may quit the plug-in and unload it; TrackPopupMenu would then return into
// code that is gone.  So the menu holds a reference to this module, and
// gives it back afterwards unless the window went meanwhile: then the
// player is done with the plug-in and may have let go of its own
// reference already, and the module stays loaded for the rest of the
// process rather than have this code return into nothing.
static void OnContextMenu(HWND window)
{
    if (SettingsMenuOpen)
        return;
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)(void *)LogWindowProc, &self);
    // The menu being shown: a new run of the entry meanwhile builds menus
    // of its own, which must stay.
    HMENU shown = SettingsMenu;
    SettingsMenuOpen = true;
    int command = ShowSettingsMenu();
    SettingsMenuOpen = false;
    if (LogWindowHandle == window) {
        RunMenuCommand(window, command);
        if (self)
            FreeLibrary(self);
    } else if (SettingsMenu == shown) {
        DestroySettingsMenu();
    } else {
        DestroyMenu(shown);   // and its submenus with it
    }
}

LRESULT CALLBACK LogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETMINMAXINFO: {
        MINMAXINFO *info = (MINMAXINFO *)lParam;
        info->ptMinTrackSize.x = MinimumWidth;
        info->ptMinTrackSize.y = MinimumHeight;
        return 0;
    }
    case WM_CONTEXTMENU:
        OnContextMenu(window);
        break;
    case WM_LOG_WAKE:
        OnWake(window, wParam);
        return 0;
    case WM_LOG_READER_MOVED:
        UpdateCaption(window, false);
        return 0;
    case WM_TIMER:
        if (wParam == ResumeTimerId) {
            StopResumeTimer(window);
            Visit(window);
            return 0;
        }
        if (wParam == CaptionTimerId) {
            UpdateCaption(window, false);
            return 0;
        }
        // The list box's own timer scrolls while the mouse drags a
        // selection past its edge.
        if (GetCapture() == window)
            return PassReaderAction(window, message, wParam, lParam, ReaderSelected);
        break;
    case WM_KEYDOWN:
        return OnKeyDown(window, wParam, lParam);
    case WM_CHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        return PassReaderAction(window, message, wParam, lParam, ReaderSelected);
    case WM_MOUSEMOVE:
        // Only a drag selects.
        if (GetCapture() == window)
            return PassReaderAction(window, message, wParam, lParam, ReaderSelected);
        break;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
        return PassReaderAction(window, message, wParam, lParam, ReaderScrolled);
    case WM_PAINT:
        // A paint the system asks for (the window uncovered, say) is made
        // whole even while the lines hold the painting: else the uncovered
        // rows would stay as whatever covered them.
        if (PaintingIsHeld())
            ReleasePainting(window, false);
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // The focus line comes or goes with the focus: painted now, or
        // the screen would keep a focus line the list no longer has.
        LRESULT result = CallWindowProcW(ListBoxClassProc, window, message, wParam, lParam);
        ReleasePainting(window);
        return result;
    }
    case WM_SIZE: {
        // A new size may show other rows: the screen catches up with the
        // list now, and the list's bottom line follows the new size.
        LRESULT result = CallWindowProcW(ListBoxClassProc, window, message, wParam, lParam);
        ReleasePainting(window);
        if (FollowsNewestLine() && !gPaused && LogLineCount)
            SendMessageA(window, LB_SETTOPINDEX, LogLineCount - 1, 0);
        return result;
    }
    case WM_CLOSE:
        // The log window lives as long as the plug-in: nothing could open
        // it again, so a close request (Alt+F4) leaves it where it is.
        return 0;
    case WM_DESTROY:
        if (!gDestroyingWindow)
            ForgetLostWindow();
        break;
    }
    return CallWindowProcW(ListBoxClassProc, window, message, wParam, lParam);
}
