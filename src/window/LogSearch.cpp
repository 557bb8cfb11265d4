/*
 * Searches the list box row by row for a substring, copying each row into one reused buffer and
 * stopping at the first match. When case is ignored, the needle and each copy are lowered the same
 * way, so a plain wcsstr decides.
 */
#include "LogSearch.h"

#include "LogList.h"

#include <cstdlib>
#include <cwchar>

// One line's text, read into a buffer that grows as lines need it.
struct LineBuffer {
    wchar_t *text = nullptr;
    size_t size = 0;
};

// The returned pointer is the buffer's own text, overwritten by the next read; null means the row
// could not be read.
static const wchar_t *ReadLine(HWND listBox, unsigned int index, LineBuffer *buffer, bool lower)
{
    LRESULT length = SendMessageW(listBox, LB_GETTEXTLEN, index, 0);
    if (length == LB_ERR)
        return nullptr;
    if ((size_t)length + 1 > buffer->size) {
        // At least doubling keeps reallocations few: with 100 held, a need of 101 gives 200.
        size_t size = (size_t)length + 1 > 2 * buffer->size ? (size_t)length + 1 : 2 * buffer->size;
        wchar_t *grown = (wchar_t *)realloc(buffer->text, size * sizeof(wchar_t));
        // A failed realloc leaves the old block in the buffer, still to be freed by the caller.
        if (!grown)
            return nullptr;
        buffer->text = grown;
        buffer->size = size;
    }
    LRESULT read = SendMessageW(listBox, LB_GETTEXT, index, (LPARAM)buffer->text);
    if (read == LB_ERR || (size_t)read >= buffer->size)
        return nullptr;
    buffer->text[read] = L'\0';
    if (lower)
        CharLowerBuffW(buffer->text, (DWORD)read);
    return buffer->text;
}

SearchOutcome SearchLogLines(HWND listBox, const wchar_t *text, bool matchCase, bool down,
                             unsigned int *found, bool fromEnd)
{
    unsigned int count = LogLineCount;
    size_t textLength = wcslen(text);
    if (!count || !textLength)
        return SearchNotFound;
    wchar_t *needle = (wchar_t *)malloc((textLength + 1) * sizeof(wchar_t));
    if (!needle)
        return SearchNotFound;
    wmemcpy(needle, text, textLength + 1);
    if (!matchCase)
        CharLowerBuffW(needle, (DWORD)textLength);

    // The search begins beside the caret, when a line is selected; the
    // caret on the blank item counts as below the last line.
    long start = down ? -1 : (long)count;
    LRESULT caret = SendMessageW(listBox, LB_GETCARETINDEX, 0, 0);
    if (!fromEnd && caret != LB_ERR && SendMessageW(listBox, LB_GETSELCOUNT, 0, 0) > 0)
        start = caret < (LRESULT)count ? (long)caret : (long)count;
    if (down && start == (long)count)
        start = -1;

    LineBuffer buffer;
    SearchOutcome outcome = SearchNotFound;
    for (unsigned int step = 1; step <= count; step++) {
        long index = down ? start + (long)step : start - (long)step;
        bool wrapped = index < 0 || index >= (long)count;
        // The remainder of a negative index is negative, hence the added count: upwards from 1 of
        // 5, the steps visit 0, 4, 3, 2, 1.
        index = ((index % (long)count) + (long)count) % (long)count;
        const wchar_t *line = ReadLine(listBox, (unsigned int)index, &buffer, !matchCase);
        if (line && wcsstr(line, needle)) {
            *found = (unsigned int)index;
            outcome = wrapped ? SearchFoundWrapped : SearchFound;
            break;
        }
    }
    free(buffer.text);
    free(needle);
    return outcome;
}
