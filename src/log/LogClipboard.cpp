// Ctrl+C in the log window: the selected lines go to the clipboard as plain
// text, each ending in a line break, time prefixes included.
#include "LogClipboard.h"

#include <cstdlib>
#include <cstring>

void CopySelectedLines(HWND listBox)
{
    LRESULT selected = SendMessageA(listBox, LB_GETSELCOUNT, 0, 0);
    if (selected == LB_ERR || selected <= 0)
        return;
    int *items = (int *)malloc(sizeof(int) * (size_t)selected);
    if (!items)
        return;
    int count = (int)SendMessageA(listBox, LB_GETSELITEMS, (WPARAM)selected, (LPARAM)items);

    size_t size = 1;
    for (int i = 0; i < count; i++) {
        LRESULT length = SendMessageA(listBox, LB_GETTEXTLEN, items[i], 0);
        if (length != LB_ERR)
            size += (size_t)length + 2;
    }
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    char *text = memory ? (char *)GlobalLock(memory) : nullptr;
    if (!text) {
        if (memory)
            GlobalFree(memory);
        free(items);
        return;
    }
    char *end = text;
    for (int i = 0; i < count; i++) {
        LRESULT length = SendMessageA(listBox, LB_GETTEXTLEN, items[i], 0);
        if (length == LB_ERR || (size_t)(end - text) + (size_t)length + 3 > size)
            continue;
        SendMessageA(listBox, LB_GETTEXT, items[i], (LPARAM)end);
        end += length;
        *end++ = '\r';
        *end++ = '\n';
    }
    *end = '\0';
    GlobalUnlock(memory);
    free(items);

    if (OpenClipboard(listBox)) {
        EmptyClipboard();
        if (SetClipboardData(CF_TEXT, memory))
            memory = nullptr;
        CloseClipboard();
    }
    if (memory)
        GlobalFree(memory);
}
