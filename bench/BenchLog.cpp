#include "BenchLog.h"

#include "Benchmarks.h"
#include "LinePrefix.h"
#include "LogFilter.h"
#include "LineSink.h"
#include "LogWindow.h"
#include "Stopwatch.h"

#include <cstdio>
#include <cstring>

bool OpenBenchLog()
{
    LogFilterText[0] = L'\0';
    if (BenchFilter)
        MultiByteToWideChar(CP_UTF8, 0, BenchFilter, -1, LogFilterText, (int)FilterTextSize);
    if (!CreateLogWindow(GetModuleHandleA(nullptr), "relay_bench log"))
        return false;
    ShowWindow(LogWindowHandle, SW_HIDE);
    char text[64];
    for (unsigned int i = 0; i < MaxLogLines; i++) {
        snprintf(text, sizeof text, "filler line %u", i);
        AddLogLine(text);
    }
    SendMessageA(LogWindowHandle, WM_LOG_WAKE, LogCatchUpNow, 0);
    return LogLineCount == MaxLogLines;
}

void ShowBenchLog(bool visible)
{
    ShowWindow(LogWindowHandle, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
    PumpFor(50);
}

void CloseBenchLog()
{
    DestroyLogWindow();
}

std::string NewestLogText()
{
    if (!LogWindowHandle || LogLineCount == 0)
        return "";
    // A blank item follows the lines in the list, so the newest line is found by the line count,
    // not the item count.
    int index = (int)LogLineCount - 1;
    int length = (int)SendMessageA(LogWindowHandle, LB_GETTEXTLEN, index, 0);
    // A time of 8 characters and three blanks make 11; the test also rejects LB_ERR, which is
    // negative.
    if (length < 11)
        return "";
    std::vector<char> buffer(length + 1, '\0');
    SendMessageA(LogWindowHandle, LB_GETTEXT, index, (LPARAM)buffer.data());
    // The time, with its milliseconds when they are shown, three blanks,
    // and the thread's mark and three more when it is shown.
    const char *text = buffer.data();
    // In "12:34:56.789   T1   Output" the character at 8 is a point, so the search starts at 15,
    // finds the blanks at 17 and leaves the text at 20.
    size_t at = text[8] == '.' ? 15 : 11;
    if (PrefixSwitchOn(PrefixThread) && at <= (size_t)length) {
        const char *end = strstr(text + at, "   ");
        if (end)
            at = (size_t)(end - text) + 3;
    }
    return at <= (size_t)length ? std::string(text + at) : std::string();
}

bool IsDrainMessage(const MSG &message)
{
    // Thread messages have a null window, which would equal a null LogWindowHandle without the
    // first test.
    if (message.hwnd == nullptr || message.hwnd != LogWindowHandle)
        return false;
    return message.message == WM_LOG_WAKE ||
           (message.message == WM_TIMER && message.wParam == ResumeTimerId);
}

static void HandleMessage(const MSG &message, std::vector<double> *drainTicks)
{
    TranslateMessage(&message);
    if (drainTicks && IsDrainMessage(message)) {
        long long start = CounterNow();
        DispatchMessageA(&message);
        drainTicks->push_back((double)(CounterNow() - start));
        return;
    }
    DispatchMessageA(&message);
}

void PumpFor(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    do {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            HandleMessage(message, nullptr);
    } while (GetTickCount() - start < milliseconds);
}

static DWORD WINAPI WriteMarker(void *context)
{
    AddLogLine((const char *)context);
    return 0;
}

bool SettleLog(DWORD milliseconds)
{
    static int gMarkers = 0;
    char marker[64];
    // The number keeps an earlier marker from passing for this one. The buffer can live on this
    // stack because the thread is waited for before the function goes on.
    snprintf(marker, sizeof marker, "settled %d", ++gMarkers);
    HANDLE thread = CreateThread(nullptr, 0, WriteMarker, marker, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    DWORD start = GetTickCount();
    while (NewestLogText() != marker) {
        // The unsigned difference stays right when the tick count wraps to zero.
        if (GetTickCount() - start > milliseconds)
            return false;
        PumpFor(5);
    }
    return true;
}

void PumpUntilEnded(const std::vector<HANDLE> &threads, std::vector<double> *drainTicks)
{
    // The zero timeout only polls, and Windows takes at most 64 handles here. Drains after the
    // last thread has ended are not timed.
    while (WaitForMultipleObjects((DWORD)threads.size(), threads.data(), TRUE, 0) ==
           WAIT_TIMEOUT) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            HandleMessage(message, drainTicks);
    }
}

static WNDPROC gWatchedProc = nullptr;
static unsigned long gLinesInserted = 0;
static bool gPaintingHeld = false;
static unsigned long gPaintingReleases = 0;

static LRESULT CALLBACK WatchingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The window's own procedure runs first, since its result tells whether the insert succeeded.
    LRESULT result = CallWindowProcA(gWatchedProc, window, message, wParam, lParam);
    if (message == LB_INSERTSTRING && result != LB_ERR && result != LB_ERRSPACE)
        gLinesInserted++;
    else if (message == WM_SETREDRAW) {
        gPaintingHeld = wParam == FALSE;
        if (wParam)
            gPaintingReleases++;
    }
    return result;
}

void WatchLogWindow(bool on)
{
    // Watching twice would store WatchingProc as its own successor and recurse without end.
    if (!LogWindowHandle || on == (gWatchedProc != nullptr))
        return;
    if (on) {
        // The two counts are not reset here, so a caller has to compare readings from before and
        // after.
        gPaintingHeld = false;
        gWatchedProc = (WNDPROC)SetWindowLongPtrA(LogWindowHandle, GWLP_WNDPROC,
                                                  (LONG_PTR)WatchingProc);
    } else {
        SetWindowLongPtrA(LogWindowHandle, GWLP_WNDPROC, (LONG_PTR)gWatchedProc);
        gWatchedProc = nullptr;
    }
}

unsigned long LogLinesInserted()
{
    return gLinesInserted;
}

bool LogPaintingHeld()
{
    return gPaintingHeld;
}

unsigned long LogPaintingReleases()
{
    return gPaintingReleases;
}

HANDLE StartThread(DWORD(WINAPI *function)(void *), void *context)
{
    return CreateThread(nullptr, 0, function, context, 0, nullptr);
}

void EndThreads(std::vector<HANDLE> &threads)
{
    WaitForMultipleObjects((DWORD)threads.size(), threads.data(), TRUE, INFINITE);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    threads.clear();
}
