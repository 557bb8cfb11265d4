// Ctrl+C in the log window: the selected lines go to the clipboard as
// Unicode text, each ending in a line break, time prefixes included, so
// every character comes along as the window shows it.  (The system makes
// the ANSI text of it for a program that asks for that.)
#include "LogClipboard.h"

#include <cstdlib>
#include <cstring>

void CopySelectedLines(HWND listBox)
{
    LRESULT selected = SendMessageW(listBox, LB_GETSELCOUNT, 0, 0);
    if (selected == LB_ERR || selected <= 0)
        return;
    int *items = (int *)malloc(sizeof(int) * (size_t)selected);
    if (!items)
        return;
    int count = (int)SendMessageW(listBox, LB_GETSELITEMS, (WPARAM)selected, (LPARAM)items);

    size_t size = 1;
    for (int i = 0; i < count; i++) {
        LRESULT length = SendMessageW(listBox, LB_GETTEXTLEN, items[i], 0);
        if (length != LB_ERR)
            size += (size_t)length + 2;
    }
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size * sizeof(wchar_t));
    wchar_t *text = memory ? (wchar_t *)GlobalLock(memory) : nullptr;
    if (!text) {
        if (memory)
            GlobalFree(memory);
        free(items);
        return;
    }
    wchar_t *end = text;
    for (int i = 0; i < count; i++) {
        LRESULT length = SendMessageW(listBox, LB_GETTEXTLEN, items[i], 0);
        if (length == LB_ERR || (size_t)(end - text) + (size_t)length + 3 > size)
            continue;
        SendMessageW(listBox, LB_GETTEXT, items[i], (LPARAM)end);
        end += length;
        *end++ = L'\r';
        *end++ = L'\n';
    }
    *end = L'\0';
    GlobalUnlock(memory);
    free(items);

    if (OpenClipboard(listBox)) {
        EmptyClipboard();
        if (SetClipboardData(CF_UNICODETEXT, memory))
            memory = nullptr;
        CloseClipboard();
    }
    if (memory)
        GlobalFree(memory);
}
