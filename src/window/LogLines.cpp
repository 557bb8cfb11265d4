// The log lines in the list: how the sink's lines go in, how the oldest go
// out at the cap, and how every line is shown again in another prefix's
// form.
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
//   - Every line is shown in the form gShownForm (the prefix's switches,
//     and the time since Play), and keeps its number in the history as its
//     item data.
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
#include "LogLines.h"

#include "LineForm.h"
#include "LineSink.h"
#include "LogCaption.h"
#include "LogFilter.h"
#include "LogHistory.h"
#include "LogList.h"
#include "LogPacing.h"
#include "ReaderPlace.h"
#include "TextEncoding.h"
#include "TimeSincePlay.h"

#include <cstring>
#include <cwchar>

// Fewer lines than this to push out are deleted one by one, and so are
// they when more than RestartKeepsAtMost lines would stay: reading them
// back and putting them in again would hold the thread past a delivery's
// budget.
const unsigned int SmallestRestart = 256;
const unsigned int RestartKeepsAtMost = 1000;

// The form in which the list shows every one of its lines.
static ShownForm gShownForm = {};

// Each item keeps the number of its line in the history (LogHistory.h) as
// its item data, its low 32 bits, so that the line can be shown again in
// another form from the text and stamp the history keeps.
static unsigned long long NumberOfItem(LPARAM data)
{
    unsigned long long end = EndOfHistory();
    unsigned long long number = (end & ~0xFFFFFFFFull) | (unsigned long)data;
    return number >= end && number >= 0x100000000ull ? number - 0x100000000ull : number;
}

// The one place where a log line goes into the list: above the blank item.
static void InsertWideLine(HWND window, const wchar_t *text, LPARAM number)
{
    LRESULT inserted = SendMessageW(window, LB_INSERTSTRING, LogLineCount, (LPARAM)text);
    // A list box that refused the line (no memory) keeps the count true.
    if (inserted != LB_ERR && inserted != LB_ERRSPACE) {
        SendMessageW(window, LB_SETITEMDATA, (WPARAM)inserted, number);
        LogLineCount++;
    }
}

// Inserts one of the sink's lines, UTF-8, as the UTF-16 text the list
// keeps.  Most lines fit a buffer on the stack; a longer one gets one of
// its own size.
// A line made in another form than the list shows (queued before a prefix
// switch was flipped) is shown in the list's form.
static void InsertLine(HWND window, const char *line, const LineStamp &stamp, unsigned long long number)
{
    const size_t StackUnits = 1024;
    wchar_t onStack[StackUnits];
    bool reform = !SameForm(stamp.form, gShownForm.prefix) || gShownForm.sincePlay;
    HistoryLine kept;
    unsigned long playAt = HistoryLineAt(number, &kept) ? kept.playAt : 0;
    size_t units = strlen(line) + 1 + (reform ? MaxPrefixLength + SincePlayWidth : 0);
    wchar_t *wide = onStack;
    if (units > StackUnits)
        wide = (wchar_t *)HeapAlloc(GetProcessHeap(), 0, units * sizeof(wchar_t));
    if (!wide)
        return;
    Utf8ToWide(line, wide, units);
    if (reform) {
        wchar_t *reformed = (wchar_t *)HeapAlloc(GetProcessHeap(), 0, units * sizeof(wchar_t));
        if (reformed) {
            ReformLine(wide, stamp, gShownForm, playAt, reformed, units);
            wcscpy(wide, reformed);
            HeapFree(GetProcessHeap(), 0, reformed);
        }
    }
    InsertWideLine(window, wide, (LPARAM)(unsigned long)number);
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
static bool RestartListKeeping(HWND window, unsigned int keep, bool keepSelection, const ShownForm &form)
{
    unsigned int first = LogLineCount - keep;
    bool reform = !SameShownForm(form, gShownForm);
    size_t total = 0;
    for (unsigned int i = first; i < LogLineCount; i++) {
        LRESULT length = SendMessageW(window, LB_GETTEXTLEN, i, 0);
        total += (length > 0 ? (size_t)length : 0) + 1 + (reform ? MaxPrefixLength + SincePlayWidth : 0);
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
            // From the history's own text when it still has the line; else
            // the line stays as it is shown.
            HistoryLine kept;
            if (HistoryLineAt(NumberOfItem(stamp), &kept)) {
                size_t units = strlen(kept.text) + 1;
                wchar_t *own = units <= LineUnits
                                   ? line
                                   : (wchar_t *)HeapAlloc(GetProcessHeap(), 0, units * sizeof(wchar_t));
                if (own) {
                    Utf8ToWide(kept.text, own, units);
                    ReformLine(own, kept.stamp, form, kept.playAt, texts + at, total - at);
                    if (own != line)
                        HeapFree(GetProcessHeap(), 0, own);
                }
            } else if (at + (size_t)length < total) {
                SendMessageW(window, LB_GETTEXT, i, (LPARAM)(texts + at));
            }
        }
        at += wcslen(texts + at) + 1;
        if (selected)
            selected[i - first] = SendMessageW(window, LB_GETSEL, i, 0) > 0;
    }
    if (ok) {
        SendMessageA(window, LB_RESETCONTENT, 0, 0);
        SendMessageA(window, LB_INSERTSTRING, 0, (LPARAM)"");
        NoteLinesGone(first);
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
// The numbers of the history's lines that a filter lets through for the
// lines just kept, first to last; null (and none) when there was no
// memory for them.  HeapFree when done.
static unsigned long long *PassingLines(unsigned long long first, unsigned int count, unsigned int *passing)
{
    unsigned int room = count + 64;
    unsigned long long *numbers = (unsigned long long *)HeapAlloc(GetProcessHeap(), 0, room * sizeof *numbers);
    *passing = 0;
    for (unsigned int i = 0; numbers && i < count; i++) {
        if (room - *passing < 64) {
            unsigned int more = room * 2;
            void *grown = HeapReAlloc(GetProcessHeap(), 0, numbers, more * sizeof *numbers);
            if (!grown)
                break;
            numbers = (unsigned long long *)grown;
            room = more;
        }
        *passing += LinesToShowFor(first + i, numbers + *passing, room - *passing);
    }
    return numbers;
}

static void ShowFilterCounts(HWND window, bool now)
{
    SetCaptionFilterCounts(window, LogFilterIsSet(), LogLineCount, EndOfHistory() - FirstInHistory(), now);
}

// The lines go into the list; `stamps` null: the sink's lines, which carry
// their own.
static void InsertShownLines(HWND window, const char *const *lines, const LineStamp *stamps,
                             const unsigned long long *numbers, unsigned long long first, unsigned int count,
                             unsigned int coming);

// Every line the sink hands over goes into the history; with a filter set
// only the lines that pass it go into the list.
void ShowLines(char *const *lines, unsigned int count, unsigned int coming)
{
    HWND window = LogWindowHandle;
    if (!window || count == 0)
        return;
    unsigned long long first = EndOfHistory();
    for (unsigned int i = 0; i < count; i++)
        AddToHistory(lines[i], StampOfLine(lines[i]));
    if (!LogFilterIsSet()) {
        InsertShownLines(window, lines, nullptr, nullptr, first, count, coming);
        return;
    }
    unsigned int passing = 0;
    unsigned long long *numbers = PassingLines(first, count, &passing);
    const char **texts = passing ? (const char **)HeapAlloc(GetProcessHeap(), 0, passing * sizeof(char *)) : nullptr;
    LineStamp *stamps = texts ? (LineStamp *)HeapAlloc(GetProcessHeap(), 0, passing * sizeof(LineStamp)) : nullptr;
    unsigned int made = 0;
    for (unsigned int i = 0; stamps && i < passing; i++) {
        HistoryLine line;
        if (HistoryLineAt(numbers[i], &line)) {
            texts[made] = line.text;
            numbers[made] = numbers[i];
            stamps[made++] = line.stamp;
        }
    }
    // The lines still to come are taken to pass as these did, so that the
    // list lets go at once of the lines they will push out.
    unsigned long long comingShown = made + (unsigned long long)(coming > count ? coming - count : 0) * made / count;
    if (made)
        InsertShownLines(window, texts, stamps, numbers, 0, made, (unsigned int)comingShown);
    if (texts)
        HeapFree(GetProcessHeap(), 0, texts);
    if (stamps)
        HeapFree(GetProcessHeap(), 0, stamps);
    if (numbers)
        HeapFree(GetProcessHeap(), 0, numbers);
    ShowFilterCounts(window, false);
}

static void InsertShownLines(HWND window, const char *const *lines, const LineStamp *stamps,
                             const unsigned long long *numbers, unsigned long long first, unsigned int count,
                             unsigned int coming)
{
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
                NoteLinesGone(1);
                LogLineCount--;
                deleted++;
            }
        }
        InsertLine(window, lines[i], stamps ? stamps[i] : StampOfLine(lines[i]), numbers ? numbers[i] : first + i);
    }
    if (follow)
        SelectNewestLine(window);
    else
        KeepReaderPlace(window, top, caret, anchor, deleted);
    // A delivery hands its lines over in parts: the visible bit comes back
    // once, when the delivery ends (each flip pair costs about 0.3 ms
    // under Wine).
    if (unseen && !InDelivery())
        EndUnseenChange(window);
    else if (inPlace && !paintWaited)
        ValidateRect(window, nullptr);
    NoteLinesShown(window);
}

void ClearLogLines()
{
    HWND window = LogWindowHandle;
    if (!window)
        return;
    SendMessageA(window, LB_RESETCONTENT, 0, 0);
    SendMessageA(window, LB_INSERTSTRING, 0, (LPARAM)"");
    NoteLinesGone(LogLineCount);
    LogLineCount = 0;
    ClearHistory();
    ShowFilterCounts(window, true);
    FollowNewestLineAgain();
    UpdateCaption(window);
}

void ShowLinesInCurrentForm()
{
    HWND window = LogWindowHandle;
    ShownForm form = CurrentShownForm();
    if (!window || SameShownForm(form, gShownForm))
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

void StartLogLines()
{
    LogLineCount = 0;
    gShownForm = CurrentShownForm();
    StartHistory();
    SetLogFilter(LogFilterText);
}

void EndLogLines()
{
    EndHistory();
}

void ShowHistoryThroughFilter()
{
    HWND window = LogWindowHandle;
    if (!window)
        return;
    unsigned long long *numbers =
        (unsigned long long *)HeapAlloc(GetProcessHeap(), 0, MaxLogLines * sizeof(unsigned long long));
    if (!numbers)
        return;
    unsigned int count = NewestPassingLines(numbers, MaxLogLines);
    bool held = PaintingIsHeld();
    HoldPainting(window);
    BeginUnseenChange(window);
    SendMessageA(window, LB_RESETCONTENT, 0, 0);
    SendMessageA(window, LB_INSERTSTRING, 0, (LPARAM)"");
    NoteLinesGone(LogLineCount);
    LogLineCount = 0;
    for (unsigned int i = 0; i < count; i++) {
        HistoryLine line;
        if (HistoryLineAt(numbers[i], &line))
            InsertLine(window, line.text, line.stamp, numbers[i]);
    }
    HeapFree(GetProcessHeap(), 0, numbers);
    FollowNewestLineAgain();
    SelectNewestLine(window);
    EndUnseenChange(window);
    if (!held)
        ReleasePainting(window);
    ShowFilterCounts(window, true);
    UpdateCaption(window);
}
