// The log window's caption: the title it was created with, and what the
// window adds to it while it does not follow its newest line.
#include "LogCaption.h"

#include "LineSink.h"
#include "LogList.h"
#include "ReaderPlace.h"

#include <cwchar>

// The caption: the usual text, and what the window last added to it.
// The count of new lines is of the lines the sink took since the window
// paused or the reader took a place (gTakenAtStop).
const size_t CaptionSize = MAX_PATH + 64;
static wchar_t gUsualCaption[MAX_PATH];
static WindowState gCaptionState = StateFollowing;
static unsigned long gTakenAtStop = 0;
static unsigned long gCaptionCount = 0;
static long long gCaptionAt = 0;
static bool gCaptionTimerSet = false;
// The caption's count is brought up to date at most this often.
const long long CaptionEveryUs = 250000;

// Where the window stands, as its caption tells it.
static WindowState CurrentState()
{
    if (LogWindowPaused())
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
void UpdateCaption(HWND window, bool now)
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

void KeepCaptionCurrent(HWND window)
{
    if (CurrentState() != StateFollowing || gCaptionState != StateFollowing)
        UpdateCaption(window, false);
}

void StartCaption(const wchar_t *title)
{
    wcsncpy(gUsualCaption, title, MAX_PATH - 1);
    gUsualCaption[MAX_PATH - 1] = L'\0';
    gCaptionState = StateFollowing;
    gCaptionTimerSet = false;
}
