#include "FindBox.h"

#include "LogList.h"
#include "LogSearch.h"
#include "ReaderPlace.h"
#include "SmallBox.h"

#include <cwchar>

static HWND gFindBox = nullptr;
// What the box last held, kept for the next time it opens and for F3.
const int FindTextSize = 256;
static wchar_t gFindText[FindTextSize];
static bool gMatchCase = false;
static bool gFindDown = true;
// Where the reader put the box, once they have moved it.
static BoxPlacement gPlacement = {};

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
        NoteBoxMoved(box, &gPlacement);
        return FALSE;
    case WM_DESTROY:
        TakeBoxState();
        gFindBox = nullptr;
        return FALSE;
    }
    return FALSE;
}

void ForgetFindBoxPlace()
{
    gPlacement.placedByReader = false;
}

// F3 and Shift+F3 in the box find again, as in the log window.
static bool FindBoxKey(HWND box, WPARAM key)
{
    if (key != VK_F3)
        return false;
    HWND owner = GetWindow(box, GW_OWNER);
    if (owner)
        FindAgain(owner, GetKeyState(VK_SHIFT) < 0);
    return true;
}

void OpenFindBox(HWND logWindow)
{
    if (!gFindBox) {
        TemplateWriter writer;
        WriteFindTemplate(&writer);
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           (LPCWSTR)(void *)FindBoxProc, &self);
        gPlacement.placing = true;
        gFindBox = CreateDialogIndirectParamW(self, (LPCDLGTEMPLATEW)writer.words, logWindow,
                                              FindBoxProc, 0);
        gPlacement.placing = false;
        if (!gFindBox)
            return;
        PlaceBoxBeside(gFindBox, logWindow, &gPlacement);
        GiveBoxItsKeys(gFindBox, FindBoxKey);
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

void LetGoOfFindBox()
{
    if (gFindBox) {
        TakeBoxKeys(gFindBox);
        SetWindowLongPtrW(gFindBox, DWLP_DLGPROC, 0);
    }
    gFindBox = nullptr;
}
