/*
 * Reads texts at addresses the plug-in supplied, asking VirtualQuery which pages can be read
 * before touching a byte. Both readers get their bound from ReadableBytes, then look for the
 * terminator within it. They clear the output first and leave in it what they had read, so a Cut
 * or Unreadable text still shows its beginning.
 */
#include "PluginText.h"

#include <windows.h>

#include <cstring>

size_t ReadableBytes(const void *start, size_t most)
{
    const BYTE *from = static_cast<const BYTE *>(start);
    const DWORD Readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    size_t readable = 0;
    while (readable < most) {
        MEMORY_BASIC_INFORMATION region;
        if (!VirtualQuery(from + readable, &region, sizeof region) || region.State != MEM_COMMIT ||
            (region.Protect & PAGE_GUARD) || !(region.Protect & Readable))
            break;
        // The region starts at the page holding the queried address, so the count is taken from
        // `from`: with `from` at 0x10F00 and a region of 0x2000 bytes at 0x10000, 0x1100 bytes are
        // readable. The next round asks about the region after it.
        readable = (size_t)((const BYTE *)region.BaseAddress + region.RegionSize - from);
    }
    return readable < most ? readable : most;
}

TextEnd ReadPluginText(const void *text, bool wide, size_t most, std::string *bytes)
{
    bytes->clear();
    if (!text)
        return TextEnd::Null;
    size_t unit = wide ? 2 : 1;
    // One character more than the limit is asked for, so that a terminator right behind it still
    // counts: with a limit of 3, "abc" is Terminated and "abcd" is Cut to "abc". The division
    // drops half a wide character at the end of readable memory.
    size_t readable = ReadableBytes(text, (most + 1) * unit) / unit;
    const BYTE *from = static_cast<const BYTE *>(text);
    for (size_t i = 0; i < readable; i++) {
        bool end = wide ? (from[2 * i] == 0 && from[2 * i + 1] == 0) : from[i] == 0;
        if (end)
            return TextEnd::Terminated;
        if (i == most)
            return TextEnd::Cut;
        bytes->append(reinterpret_cast<const char *>(from + i * unit), unit);
    }
    return readable > most ? TextEnd::Cut : TextEnd::Unreadable;
}

TextEnd ReadPluginTextList(const char *list, size_t most, std::string *bytes)
{
    bytes->clear();
    if (!list)
        return TextEnd::Null;
    size_t readable = ReadableBytes(list, most);
    for (size_t i = 0; i < readable; i++) {
        // A terminator ends the list when it comes first or follows another. "a\0b\0\0" stops at
        // index 4 and leaves "a\0b\0", with the inner terminators kept.
        if (list[i] == '\0' && (i == 0 || list[i - 1] == '\0'))
            return TextEnd::Terminated;
        bytes->push_back(list[i]);
    }
    return readable == most ? TextEnd::Cut : TextEnd::Unreadable;
}
