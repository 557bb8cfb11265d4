// The small boxes of the log window: where they open.
#include "SmallBox.h"

// Beside the log window, where the screen has room: to its right, else to
// its left, else below or above it, level with its top (or its left);
// over its top right corner only when there is room nowhere.  Where the
// reader moved it, once they have.
static POINT BoxPlace(HWND box, HWND logWindow, const BoxPlacement *placement)
{
    RECT log, own;
    GetWindowRect(logWindow, &log);
    GetWindowRect(box, &own);
    int width = own.right - own.left;
    int height = own.bottom - own.top;
    if (placement->placedByReader)
        return placement->readerPlace;
    MONITORINFO monitor;
    monitor.cbSize = sizeof monitor;
    RECT screen = { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    if (GetMonitorInfoW(MonitorFromWindow(logWindow, MONITOR_DEFAULTTONEAREST), &monitor))
        screen = monitor.rcWork;
    // Level with the log window's top (or left), moved onto the screen.
    int top = log.top;
    if (top + height > screen.bottom)
        top = screen.bottom - height;
    if (top < screen.top)
        top = screen.top;
    int left = log.left;
    if (left + width > screen.right)
        left = screen.right - width;
    if (left < screen.left)
        left = screen.left;
    const int Gap = 4;
    POINT place;
    if (log.right + Gap + width <= screen.right) {
        place.x = log.right + Gap;
        place.y = top;
    } else if (log.left - Gap - width >= screen.left) {
        place.x = log.left - Gap - width;
        place.y = top;
    } else if (log.bottom + Gap + height <= screen.bottom) {
        place.x = left;
        place.y = log.bottom + Gap;
    } else if (log.top - Gap - height >= screen.top) {
        place.x = left;
        place.y = log.top - Gap - height;
    } else {
        place.x = log.right - width - 24;
        place.y = log.top + 32;
        if (place.x < screen.left)
            place.x = screen.left;
        if (place.y < screen.top)
            place.y = screen.top;
    }
    return place;
}

void PlaceBoxBeside(HWND box, HWND logWindow, BoxPlacement *placement)
{
    POINT place = BoxPlace(box, logWindow, placement);
    placement->placing = true;
    SetWindowPos(box, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    placement->placing = false;
}

void NoteBoxMoved(HWND box, BoxPlacement *placement)
{
    if (placement->placing)
        return;
    RECT own;
    GetWindowRect(box, &own);
    placement->readerPlace.x = own.left;
    placement->readerPlace.y = own.top;
    placement->placedByReader = true;
}


// The controls of the open boxes, with the procedures they came with.
const int MostControls = 32;
struct KeyedControl {
    HWND control;
    HWND box;
    WNDPROC own;
    BoxKeyFunction extra;
};
static KeyedControl gControls[MostControls];

static KeyedControl *ControlOf(HWND control)
{
    for (KeyedControl &keyed : gControls) {
        if (keyed.control == control)
            return &keyed;
    }
    return nullptr;
}

static bool TakeDialogKey(const KeyedControl &keyed, WPARAM key)
{
    HWND box = keyed.box;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    if (keyed.extra && keyed.extra(box, key))
        return true;
    switch (key) {
    case VK_RETURN: {
        LRESULT code = SendMessageW(keyed.control, WM_GETDLGCODE, 0, 0);
        int id = (code & DLGC_DEFPUSHBUTTON) || (code & DLGC_UNDEFPUSHBUTTON)
                     ? GetDlgCtrlID(keyed.control)
                     : LOWORD(SendMessageW(box, DM_GETDEFID, 0, 0));
        SendMessageW(box, WM_COMMAND, MAKEWPARAM(id ? id : IDOK, BN_CLICKED), 0);
        return true;
    }
    case VK_ESCAPE:
        SendMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    case VK_TAB: {
        HWND next = GetNextDlgTabItem(box, keyed.control, shift);
        if (next) {
            SetFocus(next);
            if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
                SendMessageW(next, EM_SETSEL, 0, -1);
        }
        return true;
    }
    }
    return false;
}

static LRESULT CALLBACK KeyedControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    KeyedControl *keyed = ControlOf(control);
    if (!keyed)
        return DefWindowProcW(control, message, wParam, lParam);
    WNDPROC own = keyed->own;
    switch (message) {
    case WM_KEYDOWN:
        if (TakeDialogKey(*keyed, wParam))
            return 0;
        break;
    case WM_CHAR:
        // The characters of the keys taken above: no beep, no tab typed.
        if (wParam == L'\r' || wParam == 27 || wParam == L'\t')
            return 0;
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrW(control, GWLP_WNDPROC, (LONG_PTR)own);
        keyed->control = nullptr;
        break;
    }
    return CallWindowProcW(own, control, message, wParam, lParam);
}

void GiveBoxItsKeys(HWND box, BoxKeyFunction extra)
{
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        KeyedControl *free = ControlOf(nullptr);
        if (!free)
            return;
        WNDPROC own = (WNDPROC)GetWindowLongPtrW(child, GWLP_WNDPROC);
        if (!own)
            continue;
        *free = KeyedControl{ child, box, own, extra };
        SetWindowLongPtrW(child, GWLP_WNDPROC, (LONG_PTR)KeyedControlProc);
    }
}

void TakeBoxKeys(HWND box)
{
    for (KeyedControl &keyed : gControls) {
        if (keyed.control && keyed.box == box) {
            SetWindowLongPtrW(keyed.control, GWLP_WNDPROC, (LONG_PTR)keyed.own);
            keyed.control = nullptr;
        }
    }
}
