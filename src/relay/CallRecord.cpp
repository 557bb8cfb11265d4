#include "CallRecord.h"

#include "LineSink.h"
#include "TextEncoding.h"

#include <cstdio>
#include <cstring>

// Formats a line whose one value is a text, in UTF-8.  The line shows at
// most MaxLineCharacters characters, of which the format's own before the
// "%s" come first; only that many of the text are read, since a text need
// not end where the line does (a title the slave left unterminated may run
// up to the end of readable memory).  They are converted, terminated,
// before formatting, so that the formatter never sees more of the text
// either, and the line is cut between two characters, never inside one.
void FormatTextLine(char *buffer, size_t bufferSize, const char *format, const void *text, bool wide)
{
    const char *conversion = strstr(format, "%s");
    size_t before = conversion ? (size_t)(conversion - format) : 0;
    size_t room = before < MaxLineCharacters ? MaxLineCharacters - before : 0;
    char shown[Utf8Room(MaxLineCharacters)];
    if (!text)
        strcpy(shown, "NULL");
    else if (wide)
        WideToUtf8((const wchar_t *)text, room, shown, sizeof shown);
    else
        AnsiToUtf8((const char *)text, room, shown, sizeof shown);
    snprintf(buffer, bufferSize, format, shown);
    CutUtf8(buffer, MaxLineCharacters);
}

// Formats one argument line.  A line for a buffer carries no value and is
// written as it stands.
static void WriteArgumentLine(const ArgLine &line, intptr_t value)
{
    char buffer[TextLineBufferSize];
    switch (line.kind) {
    case ArgInt:
        snprintf(buffer, LineBufferSize, line.format, (int)value);
        break;
    case ArgText:
    case ArgWideText:
        FormatTextLine(buffer, sizeof buffer, line.format, (const void *)value,
                       line.kind == ArgWideText);
        break;
    case ArgIntAt:
        snprintf(buffer, LineBufferSize, line.format, value ? *(const int *)value : -1);
        break;
    case ArgBands: {
        const signed char *bands = (const signed char *)value;
        if (!bands) {
            AddLogLine("   data: NULL");
            return;
        }
        snprintf(buffer, LineBufferSize, line.format, bands[0], bands[1], bands[2], bands[3],
                 bands[4], bands[5], bands[6], bands[7], bands[8], bands[9]);
        break;
    }
    case ArgBuffer:
    default:
        AddLogLine(line.format);
        return;
    }
    AddLogLine(buffer);
}

void WriteRecordStart(const CallDescription &description, const intptr_t *values)
{
    AddLogLine(description.header);
    for (int i = 0; description.before[i].format; i++)
        WriteArgumentLine(description.before[i], values[i]);
    if (!RecordEndsAfterForward(description))
        AddLogLine(" ");
}

void WriteRecordEnd(const CallDescription &description, int result, const intptr_t *values)
{
    for (int i = 0; description.after[i].format; i++)
        WriteArgumentLine(description.after[i], values[i]);
    if (description.hasResult) {
        char buffer[LineBufferSize];
        snprintf(buffer, sizeof buffer, "result = %i", result);
        AddLogLine(buffer);
    }
    AddLogLine(" ");
}
