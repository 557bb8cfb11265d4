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
const size_t PartSize = 96;
const size_t CaptionSize = MAX_PATH + 3 * PartSize;
static wchar_t gUsualCaption[MAX_PATH];
// What other pieces add: the filter's counts, and a notice for the reader
// (until their next doing); changed, the caption is made again at once.
static wchar_t gFilterPart[PartSize];
static wchar_t gNotice[PartSize];
static bool gPartsChanged = false;
// The filter's counts changed since the caption was made: shown at its
// next update, at most every CaptionEveryUs.
static bool gCountsChanged = false;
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

void UpdateCaption(HWND window, bool now)
{
    WindowState state = CurrentState();
    if (state != gCaptionState && (state == StatePaused || gCaptionState == StateFollowing))
        gTakenAtStop = LinesTakenSoFar();
    long long at = NowUs();
    bool changed = state != gCaptionState || gPartsChanged;
    if (!changed && !now && at - gCaptionAt < CaptionEveryUs)
        return;
    unsigned long count = state == StateFollowing ? 0 : LinesTakenSoFar() - gTakenAtStop;
    if (!changed && count == gCaptionCount && !gCountsChanged)
        return;
    gPartsChanged = gCountsChanged = false;
    gCaptionState = state;
    gCaptionCount = count;
    gCaptionAt = at;
    wchar_t caption[CaptionSize];
    int length = swprintf(caption, CaptionSize, L"%ls", gUsualCaption);
    if (gFilterPart[0] && length >= 0)
        length += swprintf(caption + length, CaptionSize - length, L" - %ls", gFilterPart);
    if (state != StateFollowing && length >= 0) {
        wchar_t number[32];
        FormatCount(count, number, 32);
        length += swprintf(caption + length, CaptionSize - length, L" - %ls, %ls new line%ls",
                           state == StatePaused ? L"paused" : L"held", number, count == 1 ? L"" : L"s");
    }
    if (gNotice[0] && length >= 0)
        swprintf(caption + length, CaptionSize - length, L" - %ls", gNotice);
    SetWindowTextW(window, caption);
    if (state == StateFollowing && !gFilterPart[0])
        StopCaptionTimer(window);
    else if (!gCaptionTimerSet)
        gCaptionTimerSet = SetTimer(window, CaptionTimerId, (UINT)(CaptionEveryUs / 1000), nullptr) != 0;
}

static void CopyPart(wchar_t *part, size_t size, const wchar_t *text)
{
    const wchar_t *from = text ? text : L"";
    if (wcscmp(part, from) == 0)
        return;
    wcsncpy(part, from, size - 1);
    part[size - 1] = L'\0';
    gPartsChanged = true;
}

void SetCaptionFilterCounts(HWND window, bool filtered, unsigned long shown, unsigned long long of,
                            bool now)
{
    wchar_t part[PartSize] = L"";
    if (filtered) {
        wchar_t shownText[32], ofText[32];
        FormatCount(shown, shownText, 32);
        FormatCount((unsigned long)of, ofText, 32);
        swprintf(part, PartSize, L"filtered, %ls of %ls line%ls", shownText, ofText, of == 1 ? L"" : L"s");
    }
    bool wasFiltered = gFilterPart[0] != L'\0';
    if (wcscmp(part, gFilterPart) == 0)
        return;
    wcscpy(gFilterPart, part);
    if (now || wasFiltered != filtered) {
        gPartsChanged = true;
        if (window)
            UpdateCaption(window);
    } else {
        gCountsChanged = true;
    }
}

void SayInCaption(HWND window, const wchar_t *notice)
{
    CopyPart(gNotice, PartSize, notice);
    if (gPartsChanged && window)
        UpdateCaption(window);
}

void KeepCaptionCurrent(HWND window)
{
    if (CurrentState() != StateFollowing || gCaptionState != StateFollowing || gCountsChanged)
        UpdateCaption(window, false);
}

void StartCaption(const wchar_t *title)
{
    wcsncpy(gUsualCaption, title, MAX_PATH - 1);
    gUsualCaption[MAX_PATH - 1] = L'\0';
    gCaptionState = StateFollowing;
    gCaptionTimerSet = false;
    gFilterPart[0] = gNotice[0] = L'\0';
    gPartsChanged = gCountsChanged = false;
}
