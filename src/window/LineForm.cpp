// The forms in which the log window shows a line.
#include "LineForm.h"

#include "LogHistory.h"
#include "TimeSincePlay.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

ShownForm CurrentShownForm()
{
    return ShownForm{ CurrentPrefixForm(), ShowSincePlay };
}

bool SameForm(PrefixForm a, PrefixForm b)
{
    return a.milliseconds == b.milliseconds && a.thread == b.thread;
}

bool SameShownForm(const ShownForm &a, const ShownForm &b)
{
    return SameForm(a.prefix, b.prefix) && a.sincePlay == b.sincePlay;
}

// A line's text, its prefix in the time-of-day form of its stamp, with its
// prefix in the form `to` instead, into `out`, which has room for
// `outUnits`; the time since Play counted from `playAt` (the time of day in
// ms).  The prefix is ASCII.
void ReformLine(const wchar_t *line, const LineStamp &stamp, const ShownForm &to, unsigned long playAt,
                wchar_t *out, size_t outUnits)
{
    char clock[8];
    for (int i = 0; i < 8; i++)
        clock[i] = line[i] ? (char)line[i] : ' ';
    size_t from = PrefixLengthOf(stamp, stamp.form);
    size_t length = wcslen(line);
    if (from > length)
        from = length;
    char prefix[MaxPrefixLength + SincePlayWidth];
    size_t prefixLength = FormatPrefix(clock, stamp, to.prefix, prefix);
    if (to.sincePlay) {
        // "+12.345" in place of the time of day, padded to one width.
        char time[9];
        memcpy(time, clock, 8);
        time[8] = '\0';
        const unsigned long Day = 86400000ul;
        unsigned long since = (TimeOfDayMs(time, stamp) + Day - playAt % Day) % Day;
        char field[32];
        int fieldLength = snprintf(field, sizeof field, "+%lu.%03lu", since / 1000, since % 1000);
        while (fieldLength < (int)SincePlayWidth)
            field[fieldLength++] = ' ';
        size_t clockLength = to.prefix.milliseconds ? 12 : 8;
        memmove(prefix + fieldLength, prefix + clockLength, prefixLength - clockLength);
        memcpy(prefix, field, (size_t)fieldLength);
        prefixLength = prefixLength - clockLength + (size_t)fieldLength;
    }
    size_t at = 0;
    for (; at < prefixLength && at + 1 < outUnits; at++)
        out[at] = (wchar_t)(unsigned char)prefix[at];
    size_t rest = length - from;
    if (at + rest + 1 > outUnits)
        rest = outUnits - at - 1;
    wmemcpy(out + at, line + from, rest);
    out[at + rest] = L'\0';
}

