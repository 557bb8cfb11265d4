#include "CallRecord.h"

#include "CallNesting.h"
#include "LineSink.h"
#include "TextEncoding.h"

#include <cstdio>
#include <cstring>

// Formats the line of a value whose text holds control characters, each
// shown escaped, no more than `room` characters of it: a line feed in a
// file's information would otherwise end the log's row in the middle of
// the value.  Rare, so kept apart: the escaped copy's buffer does not
// weigh on the stack frame of every value line.
RECORD_WRITER static void FormatEscapedTextLine(char *buffer, size_t bufferSize, const char *format,
                                                const char *converted, size_t room)
{
    char escaped[Utf8Room(MaxLineCharacters)];
    EscapeControlCharacters(converted, room, escaped, sizeof escaped);
    snprintf(buffer, bufferSize, format, escaped);
}

// Formats a line whose one value is a text, in UTF-8.  The line shows at
// most MaxLineCharacters characters, of which the format's own before the
// "%s" come first; only that many of the text are read, since a text need
// not end where the line does (a title the slave left unterminated may run
// up to the end of readable memory).  They are converted, terminated,
// before formatting, so that the formatter never sees more of the text
// either, and the line is cut between two characters, never inside one
// nor inside an escape.  A text without control characters costs a look
// at each word of it more.
void FormatTextLine(char *buffer, size_t bufferSize, const char *format, const void *text, bool wide)
{
    const char *conversion = strstr(format, "%s");
    size_t before = conversion ? (size_t)(conversion - format) : 0;
    size_t room = before < MaxLineCharacters ? MaxLineCharacters - before : 0;
    char converted[Utf8Room(MaxLineCharacters)];
    size_t length = 4;
    if (!text)
        strcpy(converted, "NULL");
    else if (wide)
        length = WideToUtf8((const wchar_t *)text, room, converted, sizeof converted);
    else
        length = AnsiToUtf8((const char *)text, room, converted, sizeof converted);
    if (HasControlCharacters(converted, length))
        FormatEscapedTextLine(buffer, bufferSize, format, converted, room);
    else
        snprintf(buffer, bufferSize, format, converted);
    CutUtf8(buffer, MaxLineCharacters);
}

// The same for a text in a buffer that the callee filled, which need not
// be terminated within its size: no more than `size` characters of it are
// read (bytes for an ANSI text, UTF-16 units for a wide one).  Those the
// line can show are copied and terminated first: two UTF-16 units a
// character at most, and up to four bytes a character in an ANSI code page
// (UTF-8 is one).
static void FormatFilledTextLine(char *buffer, size_t bufferSize, const char *format,
                                 const void *text, size_t size, bool wide)
{
    size_t length = 0;
    if (wide) {
        const size_t most = 2 * MaxLineCharacters;
        wchar_t shown[most + 1];
        const wchar_t *filled = (const wchar_t *)text;
        while (length < size && length < most && filled[length])
            length++;
        memcpy(shown, filled, length * sizeof *shown);
        shown[length] = L'\0';
        FormatTextLine(buffer, bufferSize, format, shown, true);
    } else {
        const size_t most = 4 * MaxLineCharacters;
        char shown[most + 1];
        const char *filled = (const char *)text;
        while (length < size && length < most && filled[length])
            length++;
        memcpy(shown, filled, length);
        shown[length] = '\0';
        FormatTextLine(buffer, bufferSize, format, shown, false);
    }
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
// buffer's size) into the record's lines and says how many values it
// took.  A line for a buffer is written as it stands.
static int WriteArgumentLine(const ArgLine &line, const intptr_t *values, int result, RecordLines *lines)
{
    char buffer[TextLineBufferSize];
    intptr_t value = values[0];
    switch (line.kind) {
    case ArgInt:
        snprintf(buffer, LineBufferSize, line.format, (int)value);
        break;
    case ArgSize:
        snprintf(buffer, LineBufferSize, line.format, (unsigned int)value);
        break;
    case ArgText:
    case ArgWideText:
        FormatTextLine(buffer, sizeof buffer, line.format, (const void *)value,
                       line.kind == ArgWideText);
        break;
    case ArgFilledText:
    case ArgFilledWideText: {
        // An unfilled buffer is not read: it may hold anything.
        size_t size = (size_t)values[1];
        if (value && result == 0)
            FormatUnreadLine(buffer, line.format);
        else if (value)
            FormatFilledTextLine(buffer, sizeof buffer, line.format, (const void *)value, size,
                                 line.kind == ArgFilledWideText);
        else
            FormatTextLine(buffer, sizeof buffer, line.format, nullptr, false);
        AddRecordLine(lines, buffer);
        return 2;
    }
    case ArgIntAt:
        snprintf(buffer, LineBufferSize, line.format, value ? *(const int *)value : -1);
        break;
    case ArgBands: {
        const signed char *bands = (const signed char *)value;
        if (!bands) {
            AddRecordLine(lines, "   data: NULL");
            return 1;
        }
        snprintf(buffer, LineBufferSize, line.format, bands[0], bands[1], bands[2], bands[3],
                 bands[4], bands[5], bands[6], bands[7], bands[8], bands[9]);
        break;
    }
    case ArgBuffer:
    default:
        AddRecordLine(lines, line.format);
        return 1;
    }
    AddRecordLine(lines, buffer);
    return 1;
}

// The lines of each half of a record go to the sink at once: they reach
// the log file in one write, before the call goes on (or, for the half
// after it, before the relay returns).  With nesting shown they stand
// under the calls this thread is inside, and the call enters a level of
// its own after its first half and leaves it before its second.
bool WriteRecordStart(const CallDescription &description, const intptr_t *values)
{
    RecordLines lines;
    StartRecordLines(&lines);
    AddRecordLine(&lines, description.header);
    int value = 0;
    for (int i = 0; description.before[i].format; i++)
        value += WriteArgumentLine(description.before[i], values + value, 0, &lines);
    bool endsAfterForward = RecordEndsAfterForward(description);
    if (!endsAfterForward)
        AddRecordLine(&lines, " ");
    HandOverRecordLines(&lines);
    return EnterCallLevel(description.call, !endsAfterForward);
}

void WriteRecordEnd(const CallDescription &description, int result, const intptr_t *values)
{
    LeaveCallLevel(description.call);
    RecordLines lines;
    StartRecordLines(&lines);
    int value = 0;
    for (int i = 0; description.after[i].format; i++)
        value += WriteArgumentLine(description.after[i], values + value, result, &lines);
    if (description.hasResult) {
        char buffer[LineBufferSize];
        snprintf(buffer, sizeof buffer, "result = %i", result);
        AddRecordLine(&lines, buffer);
    }
    AddRecordLine(&lines, " ");
    HandOverRecordLines(&lines);
}

// The line stands where the record's own argument lines stand, and closes
// like a record's second half.
void WriteCallReturned(CallId call)
{
    if (!LeaveCallLevel(call))
        return;
    RecordLines lines;
    StartRecordLines(&lines);
    AddRecordLine(&lines, "   (returned)");
    AddRecordLine(&lines, " ");
    HandOverRecordLines(&lines);
}
