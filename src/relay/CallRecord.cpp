#include "CallRecord.h"

#include "LineSink.h"

#include <cstdio>
#include <cstring>

// Formats a line whose one value is a text.  The line can show at most
// LineBufferSize - 1 characters, of which the format's own before the "%s"
// come first; only that many of the text are read, since a text need not
// end where the line does (a title the slave left unterminated may run up
// to the end of readable memory).  They are copied, terminated, before
// formatting, so that the formatter never sees more of the text either.
// A text's length is also bounded by `limit` characters, for a buffer the
// callee filled, which need not be terminated within its size.
static size_t RoomForText(const char *format)
{
    const char *conversion = strstr(format, "%s");
    size_t before = conversion ? (size_t)(conversion - format) : 0;
    return before < (size_t)LineBufferSize - 1 ? (size_t)LineBufferSize - 1 - before : 0;
}

static void FormatTextLine(char *buffer, const char *format, const char *text,
                           size_t limit = (size_t)-1)
{
    size_t room = RoomForText(format);
    if (limit < room)
        room = limit;
    size_t length = 0;
    while (length < room && text[length])
        length++;
    char shown[LineBufferSize];
    memcpy(shown, text, length);
    shown[length] = '\0';
    snprintf(buffer, LineBufferSize, format, shown);
}

// The same for a wide text: at most as many characters are read as the
// line can show, and they are shown in the log's narrow text, a character
// that has no narrow form as '?'.  The one place where a wide text becomes
// a line's text.
static void FormatWideTextLine(char *buffer, const char *format, const wchar_t *text,
                               size_t limit = (size_t)-1)
{
    size_t room = RoomForText(format);
    if (limit < room)
        room = limit;
    size_t length = 0;
    while (length < room && text[length])
        length++;
    char shown[LineBufferSize];
    int written = length ? WideCharToMultiByte(CP_ACP, 0, text, (int)length, shown,
                                               (int)sizeof shown - 1, "?", nullptr)
                         : 0;
    shown[written > 0 ? written : 0] = '\0';
    snprintf(buffer, LineBufferSize, format, shown);
}

// A buffer's line without its contents, as a data buffer's reads: the
// format's text before the quoted "%s", then "...".
static void FormatUnreadLine(char *buffer, const char *format)
{
    const char *conversion = strstr(format, "\"%s\"");
    int before = conversion ? (int)(conversion - format) : (int)strlen(format);
    snprintf(buffer, LineBufferSize, "%.*s...", before, format);
}

// Formats one argument line from values[0] (and values[1] for a filled
// buffer's size) and says how many values it took.  A line for a buffer is
// written as it stands.
static int WriteArgumentLine(const ArgLine &line, const intptr_t *values, int result)
{
    char buffer[LineBufferSize];
    intptr_t value = values[0];
    switch (line.kind) {
    case ArgInt:
        snprintf(buffer, sizeof buffer, line.format, (int)value);
        break;
    case ArgSize:
        snprintf(buffer, sizeof buffer, line.format, (unsigned int)value);
        break;
    case ArgText:
        FormatTextLine(buffer, line.format, value ? (const char *)value : "NULL");
        break;
    case ArgWideText:
        if (value)
            FormatWideTextLine(buffer, line.format, (const wchar_t *)value);
        else
            FormatTextLine(buffer, line.format, "NULL");
        break;
    case ArgFilledText:
    case ArgFilledWideText: {
        // An unfilled buffer is not read: it may hold anything.
        size_t size = (size_t)values[1];
        if (!value)
            FormatTextLine(buffer, line.format, "NULL");
        else if (result == 0)
            FormatUnreadLine(buffer, line.format);
        else if (line.kind == ArgFilledText)
            FormatTextLine(buffer, line.format, (const char *)value, size);
        else
            FormatWideTextLine(buffer, line.format, (const wchar_t *)value, size);
        AddLogLine(buffer);
        return 2;
    }
    case ArgIntAt:
        snprintf(buffer, sizeof buffer, line.format, value ? *(const int *)value : -1);
        break;
    case ArgBands: {
        const signed char *bands = (const signed char *)value;
        if (!bands) {
            AddLogLine("   data: NULL");
            return 1;
        }
        snprintf(buffer, sizeof buffer, line.format, bands[0], bands[1], bands[2], bands[3],
                 bands[4], bands[5], bands[6], bands[7], bands[8], bands[9]);
        break;
    }
    case ArgBuffer:
    default:
        AddLogLine(line.format);
        return 1;
    }
    AddLogLine(buffer);
    return 1;
}

void WriteRecordStart(CallId call, const intptr_t *values)
{
    const CallDescription &description = CallTable[call];
    AddLogLine(description.header);
    int value = 0;
    for (int i = 0; description.before[i].format; i++)
        value += WriteArgumentLine(description.before[i], values + value, 0);
    if (!RecordEndsAfterForward(description))
        AddLogLine(" ");
}

void WriteRecordEnd(CallId call, int result, const intptr_t *values)
{
    const CallDescription &description = CallTable[call];
    int value = 0;
    for (int i = 0; description.after[i].format; i++)
        value += WriteArgumentLine(description.after[i], values + value, result);
    if (description.hasResult) {
        char buffer[LineBufferSize];
        snprintf(buffer, sizeof buffer, "result = %i", result);
        AddLogLine(buffer);
    }
    AddLogLine(" ");
}
