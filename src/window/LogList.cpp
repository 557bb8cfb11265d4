#include "LogList.h"

HWND LogWindowHandle = nullptr;
WNDPROC ListBoxClassProc = nullptr;
unsigned int LogLineCount = 0;

static bool gPaintingHeld = false;
// The number of the line in the list's first item; the place the screen
// showed when the painting was held.
static unsigned long long gFirstLine = 0;
static ShownPlace gHeldPlace = {};
// The window's visible bit was taken off by BeginUnseenChange.
static bool gUnseen = false;

void HoldPainting(HWND listBox)
{
    if (gPaintingHeld)
        return;
    gHeldPlace = PlaceOnScreen(listBox);
    SendMessageA(listBox, WM_SETREDRAW, FALSE, 0);
    gPaintingHeld = true;
}

void ReleasePainting(HWND listBox, bool now)
{
    if (!gPaintingHeld)
        return;
    gPaintingHeld = false;
    // Brings the scroll bar up to date, and marks the list to be painted.
    SendMessageA(listBox, WM_SETREDRAW, TRUE, 0);
    // Painted now rather than at the next WM_PAINT, which a player whose
    // queue always holds a posted message would never let come.  The
    // frame has nothing new to show (the scroll bar is painted above), and
    // under Wine painting it again would double the cost.
    RedrawWindow(listBox, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | (now ? RDW_UPDATENOW : 0));
}

bool PaintingIsHeld()
{
    return gPaintingHeld;
}

// The list box paints its rows one by one into the window's pixels, and
// under Wine those reach the screen whenever the system takes them, also
// halfway through a paint: a picture of the screen then showed the top
// rows of one moment over the rows of the moment before, a row cut in
// half.  A single copy of the whole client reaches the screen whole.
bool PaintListAtOnce(HWND listBox)
{
    RECT client, frame;
    POINT at = { 0, 0 };
    if (gPaintingHeld || !GetClientRect(listBox, &client) || client.right <= 0 || client.bottom <= 0 ||
        !GetWindowRect(listBox, &frame) || !ClientToScreen(listBox, &at))
        return false;
    // The rows are painted where they lie in the window's own pixels,
    // which start at the window's corner, so that a pattern (the focus
    // line's dots) falls as it does when the list box paints itself.
    int left = at.x - frame.left, top = at.y - frame.top;
    if (left < 0 || top < 0)
        left = top = 0;
    HDC windowDc = GetDC(listBox);
    HDC memory = windowDc ? CreateCompatibleDC(windowDc) : nullptr;
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(windowDc, left + client.right, top + client.bottom) : nullptr;
    if (windowDc)
        ReleaseDC(listBox, windowDc);
    if (!bitmap) {
        if (memory)
            DeleteDC(memory);
        return false;
    }
    HGDIOBJ before = SelectObject(memory, bitmap);
    SetViewportOrgEx(memory, left, top, nullptr);
    FillRect(memory, &client, GetSysColorBrush(COLOR_WINDOW));
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(listBox, &paint);
    CallWindowProcW(ListBoxClassProc, listBox, WM_PRINTCLIENT, (WPARAM)memory, PRF_CLIENT);
    SetViewportOrgEx(memory, 0, 0, nullptr);
    if (dc)
        BitBlt(dc, 0, 0, client.right, client.bottom, memory, left, top, SRCCOPY);
    EndPaint(listBox, &paint);
    SelectObject(memory, before);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return true;
}

void ForgetPaintingHold()
{
    gPaintingHeld = false;
    gFirstLine = 0;
    gUnseen = false;
}

void BeginUnseenChange(HWND listBox)
{
    if (gUnseen || !(GetWindowLongW(listBox, GWL_STYLE) & WS_VISIBLE))
        return;
    // The default procedure's WM_SETREDRAW, not the list box's: this one
    // takes the visible bit off (and validates what waits to be painted,
    // which the release paints whole anyway).
    DefWindowProcW(listBox, WM_SETREDRAW, FALSE, 0);
    gUnseen = true;
}

bool UnseenChangeIsOn()
{
    return gUnseen;
}

void EndUnseenChange(HWND listBox)
{
    if (!gUnseen)
        return;
    gUnseen = false;
    DefWindowProcW(listBox, WM_SETREDRAW, TRUE, 0);
}

void SelectLineInView(HWND listBox, unsigned int index)
{
    bool held = gPaintingHeld;
    HoldPainting(listBox);
    BeginUnseenChange(listBox);
    // Where the view stood, before the selection moves it: a list box may
    // scroll a line it selects into view by itself.
    LRESULT top = SendMessageA(listBox, LB_GETTOPINDEX, 0, 0);
    LRESULT height = SendMessageA(listBox, LB_GETITEMHEIGHT, 0, 0);
    RECT client;
    GetClientRect(listBox, &client);
    LRESULT rows = height > 0 && client.bottom >= height ? client.bottom / height : 1;
    SendMessageA(listBox, LB_SETSEL, FALSE, -1);
    SendMessageA(listBox, LB_SETSEL, TRUE, index);
    SendMessageA(listBox, LB_SETANCHORINDEX, index, 0);
    SendMessageA(listBox, LB_SETCARETINDEX, index, FALSE);
    if (index + 1 == LogLineCount)
        SendMessageA(listBox, LB_SETTOPINDEX, index, 0);
    else if ((LRESULT)index < top || (LRESULT)index >= top + rows)
        SendMessageA(listBox, LB_SETTOPINDEX, (LRESULT)index > rows / 2 ? index - rows / 2 : 0, 0);
    else
        SendMessageA(listBox, LB_SETTOPINDEX, top, 0);
    EndUnseenChange(listBox);
    if (!held)
        ReleasePainting(listBox);
}

void SelectFoundLine(unsigned int index)
{
    if (LogWindowHandle && index < LogLineCount)
        SelectLineInView(LogWindowHandle, index);
}

long long NowUs()
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return now.QuadPart / frequency.QuadPart * 1000000 +
           now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

unsigned long long FirstLineNumber()
{
    return gFirstLine;
}

void NoteLinesGone(unsigned int count)
{
    gFirstLine += count;
}

static unsigned long long NumberOf(LRESULT index)
{
    return gFirstLine + (index > 0 ? (unsigned long long)index : 0);
}

ShownPlace PlaceOnScreen(HWND listBox)
{
    if (gPaintingHeld)
        return gHeldPlace;
    ShownPlace place;
    place.top = NumberOf(SendMessageA(listBox, LB_GETTOPINDEX, 0, 0));
    place.caret = NumberOf(SendMessageA(listBox, LB_GETCARETINDEX, 0, 0));
    place.anchor = NumberOf(SendMessageA(listBox, LB_GETANCHORINDEX, 0, 0));
    return place;
}
