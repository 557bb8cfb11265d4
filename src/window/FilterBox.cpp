#include "FilterBox.h"

#include "LogFilter.h"
#include "LogLines.h"
#include "SmallBox.h"

static HWND gFilterBox = nullptr;
static BoxPlacement gPlacement = {};

static void WriteFilterTemplate(TemplateWriter *t)
{
    t->Long(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME | DS_3DLOOK);
    t->Long(WS_EX_TOOLWINDOW);
    t->Word(5);   // items
    t->Word(0);
    t->Word(0);
    t->Word(262);
    t->Word(44);
    t->Word(0);   // no menu
    t->Word(0);   // the dialog class
    t->Text(FilterBoxCaption);
    t->Word(8);
    t->Text(L"MS Shell Dlg");
    t->Item(SS_LEFT, 6, 8, 40, 8, 0xFFFF, StaticAtom, L"S&how:");
    t->Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 36, 6, 166, 12, FilterTextControl, EditAtom, L"");
    t->Item(SS_LEFT | SS_NOPREFIX, 6, 24, 196, 16, 0xFFFF, StaticAtom,
            L"Records that hold every term; -term leaves out, \"a b\" holds blanks.");
    t->Item(BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 208, 6, 48, 14, IDOK, ButtonAtom, L"&Show");
    t->Item(BS_PUSHBUTTON | WS_TABSTOP, 208, 24, 48, 14, FilterClearControl, ButtonAtom, L"&Clear");
}

static void CloseFilterBox()
{
    if (!gFilterBox)
        return;
    HWND owner = GetWindow(gFilterBox, GW_OWNER);
    DestroyWindow(gFilterBox);
    if (owner)
        SetFocus(owner);
}

static INT_PTR CALLBACK FilterBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SendDlgItemMessageW(box, FilterTextControl, EM_LIMITTEXT, FilterTextSize - 1, 0);
        SetDlgItemTextW(box, FilterTextControl, LogFilterText);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == FilterClearControl) {
            wchar_t text[FilterTextSize] = L"";
            if (LOWORD(wParam) == IDOK)
                GetDlgItemTextW(box, FilterTextControl, text, FilterTextSize);
            else
                SetDlgItemTextW(box, FilterTextControl, L"");
            SetLogFilter(text);
            ShowHistoryThroughFilter();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            CloseFilterBox();
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        CloseFilterBox();
        return TRUE;
    case WM_MOVE:
        NoteBoxMoved(box, &gPlacement);
        return FALSE;
    case WM_DESTROY:
        gFilterBox = nullptr;
        return FALSE;
    }
    return FALSE;
}

void OpenFilterBox(HWND logWindow)
{
    if (!gFilterBox) {
        TemplateWriter writer;
        WriteFilterTemplate(&writer);
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           (LPCWSTR)(void *)FilterBoxProc, &self);
        gPlacement.placing = true;
        gFilterBox = CreateDialogIndirectParamW(self, (LPCDLGTEMPLATEW)writer.words, logWindow,
                                                FilterBoxProc, 0);
        gPlacement.placing = false;
        if (!gFilterBox)
            return;
        PlaceBoxBeside(gFilterBox, logWindow, &gPlacement);
        GiveBoxItsKeys(gFilterBox, nullptr);
        ShowWindow(gFilterBox, SW_SHOW);
    }
    SetActiveWindow(gFilterBox);
    HWND text = GetDlgItem(gFilterBox, FilterTextControl);
    SetFocus(text);
    SendMessageW(text, EM_SETSEL, 0, -1);
}

HWND FilterBoxHandle()
{
    return gFilterBox;
}

void ForgetFilterBoxPlace()
{
    gPlacement.placedByReader = false;
}

void LetGoOfFilterBox()
{
    if (gFilterBox) {
        TakeBoxKeys(gFilterBox);
        SetWindowLongPtrW(gFilterBox, DWLP_DLGPROC, 0);
    }
    gFilterBox = nullptr;
}
