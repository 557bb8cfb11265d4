// Each read goes through ReadProcessMemory on the calling process, one page
// at most a call: the system copies a page whole or not at all (Wine copies
// nothing of a range that holds an unreadable page), so reading page by
// page copies exactly up to the first page that cannot be read.
#include "GuardedRead.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

const char UnreadableMark[] = " (cut: the memory after it cannot be read)";

namespace {

// Pages are 4 KB on every system the plug-in runs on; a larger page only
// makes a read take two calls where one would do.
const uintptr_t PageSize = 4096;
const uintptr_t LowestReadableAddress = 0x10000;

size_t BytesToPageEnd(uintptr_t address)
{
    return (size_t)(PageSize - (address & (PageSize - 1)));
}

bool CopyPagePart(void *to, uintptr_t from, size_t size)
{
    SIZE_T copied = 0;
    return ReadProcessMemory(GetCurrentProcess(), (const void *)from, to, size, &copied) &&
           copied == size;
}

} // namespace

size_t CopyReadable(void *to, const void *from, size_t size)
{
    uintptr_t at = (uintptr_t)from;
    if (at < LowestReadableAddress)
        return 0;
    size_t copied = 0;
    while (copied < size) {
        size_t part = BytesToPageEnd(at + copied);
        if (part > size - copied)
            part = size - copied;
        if (!CopyPagePart((char *)to + copied, at + copied, part))
            break;
        copied += part;
    }
    return copied;
}

size_t CopyReadableText(const void *text, size_t unit, size_t most, void *copy, bool *cut)
{
    uintptr_t at = (uintptr_t)text;
    char *to = (char *)copy;
    size_t bytes = most * unit;
    size_t copied = 0;
    size_t length = 0;
    *cut = false;
    if (at < LowestReadableAddress)
        *cut = true;
    while (!*cut && length < most) {
        size_t part = BytesToPageEnd(at + copied);
        if (part > bytes - copied)
            part = bytes - copied;
        if (part < unit || !CopyPagePart(to + copied, at + copied, part)) {
            *cut = true;
            break;
        }
        copied += part;
        bool ended = false;
        for (; length < copied / unit; length++) {
            const char *character = to + length * unit;
            if (unit == 1 ? character[0] == 0 : (character[0] == 0 && character[1] == 0)) {
                ended = true;
                break;
            }
        }
        if (ended)
            break;
    }
    memset(to + length * unit, 0, unit);
    return length;
}
