#include "FindBox.h"

#include "LogList.h"
#include "LogSearch.h"
#include "ReaderPlace.h"

#include <cwchar>

static HWND gFindBox = nullptr;
// What the box last held, kept for the next time it opens and for F3.
const int FindTextSize = 256;
static wchar_t gFindText[FindTextSize];
static bool gMatchCase = false;
static bool gFindDown = true;
// Where the reader put the box, once they have moved it: it opens there
// again for the rest of the run.
static bool gPlacedByReader = false;
static POINT gReaderPlace = {};
// The box is being placed by the window, not moved by the reader.
static bool gPlacing = false;

// The dialog's template, made in memory: a static library cannot carry a
// resource into the DLL, and the layout is small.
struct TemplateWriter {
    WORD words[512];
    size_t used = 0;

    void Word(WORD value)
    {
        if (used < sizeof words / sizeof words[0])
            words[used++] = value;
    }
    void Long(DWORD value)
    {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Text(const wchar_t *text)
    {
        do
            Word((WORD)*text);
        while (*text++);
    }
    void AlignToLong()
    {
        if (used % 2)
            Word(0);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom,
              const wchar_t *title)
    {
        AlignToLong();
        Long(style | WS_CHILD | WS_VISIBLE);
        Long(0);
        Word((WORD)x);
        Word((WORD)y);
        Word((WORD)cx);
        Word((WORD)cy);
        Word(id);
        Word(0xFFFF);
        Word(classAtom);
        Text(title);
        Word(0);   // no creation data
    }
};

const WORD ButtonAtom = 0x0080, EditAtom = 0x0081, StaticAtom = 0x0082;

static void WriteFindTemplate(TemplateWriter *t)
{
    t->Long(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME | DS_3DLOOK);
    t->Long(WS_EX_TOOLWINDOW);
    t->Word(9);   // items
    t->Word(0);
    t->Word(0);
    t->Word(236);
    t->Word(62);
    t->Word(0);   // no menu
    t->Word(0);   // the dialog class
    t->Text(FindBoxCaption);
    t->Word(8);
    t->Text(L"MS Shell Dlg");
    t->Item(SS_LEFT, 6, 8, 40, 8, 0xFFFF, StaticAtom, L"Fi&nd what:");
    t->Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 48, 6, 128, 12, FindTextControl, EditAtom, L"");
    t->Item(BS_AUTOCHECKBOX | WS_TABSTOP, 6, 26, 64, 10, MatchCaseControl, ButtonAtom, L"Match &case");
    t->Item(BS_GROUPBOX, 96, 18, 80, 26, 0xFFFF, ButtonAtom, L"Direction");
    t->Item(BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 102, 29, 30, 10, FindUpControl, ButtonAtom, L"&Up");
    t->Item(BS_AUTORADIOBUTTON, 136, 29, 36, 10, FindDownControl, ButtonAtom, L"&Down");
    t->Item(BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 182, 6, 48, 14, IDOK, ButtonAtom, L"&Find next");
    t->Item(BS_PUSHBUTTON | WS_TABSTOP, 182, 24, 48, 14, IDCANCEL, ButtonAtom, L"Close");
    t->Item(SS_LEFT | SS_NOPREFIX, 6, 48, 224, 10, FindStatusControl, StaticAtom, L"");
}

// The box's controls into the kept state.
static void TakeBoxState()
{
    if (!gFindBox)
        return;
    GetDlgItemTextW(gFindBox, FindTextControl, gFindText, FindTextSize);
    gMatchCase = IsDlgButtonChecked(gFindBox, MatchCaseControl) == BST_CHECKED;
    gFindDown = IsDlgButtonChecked(gFindBox, FindUpControl) != BST_CHECKED;
}

static void ShowStatus(const wchar_t *status)
{
    if (gFindBox)
        SetDlgItemTextW(gFindBox, FindStatusControl, status);
}

static void Find(HWND logWindow, bool down)
{
    if (!gFindText[0]) {
        ShowStatus(L"Type the text to find.");
        return;
    }
    unsigned int found = 0;
    // While the window follows, the reader has no line of their own yet:
    // the newest lines are the ones to look back from.
    bool fromNewest = FollowsNewestLine();
    if (fromNewest)
        down = false;
    SearchOutcome outcome = SearchLogLines(logWindow, gFindText, gMatchCase, down, &found, fromNewest);
    if (outcome == SearchNotFound) {
        // F3 with the box closed: the box opens to say so.
        if (!gFindBox)
            OpenFindBox(logWindow);
        wchar_t status[FindTextSize + 32];
        swprintf(status, sizeof status / sizeof status[0], L"Cannot find \"%ls\".", gFindText);
        ShowStatus(status);
        return;
    }
    SelectFoundLine(found);
    NoteReaderAction(logWindow, ReaderSelected);
    SendMessageW(logWindow, WM_LOG_READER_MOVED, 0, 0);
    if (outcome == SearchFoundWrapped)
        ShowStatus(down ? L"Passed the last line; found from the first."
                        : L"Passed the first line; found from the last.");
    else
        ShowStatus(L"");
}

static void CloseFindBox()
{
    if (!gFindBox)
        return;
    HWND owner = GetWindow(gFindBox, GW_OWNER);
    DestroyWindow(gFindBox);
    if (owner)
        SetFocus(owner);
}

static INT_PTR CALLBACK FindBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SendDlgItemMessageW(box, FindTextControl, EM_LIMITTEXT, FindTextSize - 1, 0);
        SetDlgItemTextW(box, FindTextControl, gFindText);
        CheckDlgButton(box, MatchCaseControl, gMatchCase ? BST_CHECKED : BST_UNCHECKED);
        CheckRadioButton(box, FindUpControl, FindDownControl, gFindDown ? FindDownControl : FindUpControl);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            TakeBoxState();
            Find(GetWindow(box, GW_OWNER), gFindDown);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            CloseFindBox();
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        CloseFindBox();
        return TRUE;
    case WM_MOVE:
        if (!gPlacing) {
            RECT own;
            GetWindowRect(box, &own);
            gReaderPlace.x = own.left;
            gReaderPlace.y = own.top;
            gPlacedByReader = true;
        }
        return FALSE;
    case WM_DESTROY:
        TakeBoxState();
        gFindBox = nullptr;
        return FALSE;
    }
    return FALSE;
}

// Beside the log window, where the screen has room: to its right, else to
// its left, else below or above it, level with its top (or its left);
// over its top right corner only when there is room nowhere.  Where the
// reader moved it, once they have.
static POINT BoxPlace(HWND box, HWND logWindow)
{
    RECT log, own;
    GetWindowRect(logWindow, &log);
    GetWindowRect(box, &own);
    int width = own.right - own.left;
    int height = own.bottom - own.top;
    if (gPlacedByReader)
        return gReaderPlace;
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

static void PlaceBox(HWND box, HWND logWindow)
{
    POINT place = BoxPlace(box, logWindow);
    gPlacing = true;
    SetWindowPos(box, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    gPlacing = false;
}

void ForgetFindBoxPlace()
{
    gPlacedByReader = false;
}

void OpenFindBox(HWND logWindow)
{
    if (!gFindBox) {
        TemplateWriter writer;
        WriteFindTemplate(&writer);
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           (LPCWSTR)(void *)FindBoxProc, &self);
        gPlacing = true;
        gFindBox = CreateDialogIndirectParamW(self, (LPCDLGTEMPLATEW)writer.words, logWindow,
                                              FindBoxProc, 0);
        gPlacing = false;
        if (!gFindBox)
            return;
        PlaceBox(gFindBox, logWindow);
        ShowWindow(gFindBox, SW_SHOW);
    }
    SetActiveWindow(gFindBox);
    HWND text = GetDlgItem(gFindBox, FindTextControl);
    SetFocus(text);
    SendMessageW(text, EM_SETSEL, 0, -1);
}

void FindAgain(HWND logWindow, bool reverse)
{
    TakeBoxState();
    if (!gFindText[0]) {
        OpenFindBox(logWindow);
        return;
    }
    Find(logWindow, reverse ? !gFindDown : gFindDown);
}

HWND FindBoxHandle()
{
    return gFindBox;
}

void FindBoxTakesMessage(MSG *message)
{
    if (!gFindBox || !message->hwnd ||
        (message->hwnd != gFindBox && !IsChild(gFindBox, message->hwnd)))
        return;
    if (message->message == WM_KEYDOWN && message->wParam == VK_F3) {
        HWND owner = GetWindow(gFindBox, GW_OWNER);
        if (owner)
            FindAgain(owner, GetKeyState(VK_SHIFT) < 0);
    } else if (!IsDialogMessageW(gFindBox, message)) {
        return;
    }
    message->message = WM_NULL;
    message->wParam = 0;
    message->lParam = 0;
}

void LetGoOfFindBox()
{
    if (gFindBox)
        SetWindowLongPtrW(gFindBox, DWLP_DLGPROC, 0);
    gFindBox = nullptr;
}
