#include "CallRecord.h"

#include "CallNesting.h"
#include "GuardedRead.h"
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
// "%s" come first.  `text` is the relay's own copy, terminated, of no more
// characters than the line can show (two UTF-16 units a character at most,
// and up to four bytes a character in an ANSI code page); `cut` says that
// the memory of the text it was copied from ended before the text did, and
// the line then ends with the mark that says so.  The line is cut between
// two characters, never inside one nor inside an escape.  A text without
// control characters costs a look at each word of it more.
static void FormatCopiedTextLine(char *buffer, size_t bufferSize, const char *format, const void *text,
                                 bool wide, bool cut)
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
    // A text that fills the line is cut there anyway: the mark only tells of
    // one that ended early.
    size_t characters = 0;
    for (size_t i = 0; i < length; i++)
        characters += ((unsigned char)converted[i] & 0xC0) != 0x80;
    if (cut && characters < room) {
        size_t mark = strlen(UnreadableMark);
        CutUtf8(buffer, MaxLineCharacters - mark);
        strcat(buffer, UnreadableMark);
    }
    CutUtf8(buffer, MaxLineCharacters);
}

// The most characters of a text that a line can need: two UTF-16 units a
// character, four bytes a character in an ANSI code page (UTF-8 is one).
const size_t MostWideUnits = 2 * MaxLineCharacters;
const size_t MostAnsiBytes = 4 * MaxLineCharacters;

// A text that need not be terminated within `size` characters nor be
// readable to its end: only what the line can show is copied, under the
// guard, before anything else reads it.
static void FormatGuardedTextLine(char *buffer, size_t bufferSize, const char *format, const void *text,
                                  size_t size, bool wide)
{
    if (!text) {
        FormatCopiedTextLine(buffer, bufferSize, format, nullptr, false, false);
        return;
    }
    bool cut = false;
    if (wide) {
        wchar_t shown[MostWideUnits + 1];
        CopyReadableText(text, sizeof(wchar_t), size < MostWideUnits ? size : MostWideUnits, shown, &cut);
        FormatCopiedTextLine(buffer, bufferSize, format, shown, true, cut);
    } else {
        char shown[MostAnsiBytes + 1];
        CopyReadableText(text, 1, size < MostAnsiBytes ? size : MostAnsiBytes, shown, &cut);
        FormatCopiedTextLine(buffer, bufferSize, format, shown, false, cut);
    }
}

// A text that the slave or the player handed over, say a title the slave
// left unterminated, may run up to the end of readable memory, or lose its
// page while it is read.
void FormatTextLine(char *buffer, size_t bufferSize, const char *format, const void *text, bool wide)
{
    FormatGuardedTextLine(buffer, bufferSize, format, text, (size_t)-1, wide);
}

// The same for a text in a buffer that the callee filled, which need not
// be terminated within its size: no more than `size` characters of it are
// read (bytes for an ANSI text, UTF-16 units for a wide one).
static void FormatFilledTextLine(char *buffer, size_t bufferSize, const char *format,
                                 const void *text, size_t size, bool wide)
{
    FormatGuardedTextLine(buffer, bufferSize, format, text, size, wide);
}

// A buffer's line without its contents, as a data buffer's reads: the
// format's text before the quoted "%s", then "...".
static void FormatUnreadLine(char *buffer, const char *format)
{
    const char *conversion = strstr(format, "\"%s\"");
    int before = conversion ? (int)(conversion - format) : (int)strlen(format);
    snprintf(buffer, LineBufferSize, "%.*s...", before, format);
}

// The line of a value behind a pointer that cannot be read: the format's
// text before its first conversion, then the mark.
static void FormatUnreadableValueLine(char *buffer, const char *format)
{
    const char *conversion = strchr(format, '%');
    int before = conversion ? (int)(conversion - format) : (int)strlen(format);
    snprintf(buffer, LineBufferSize, "%.*s?%s", before, format, UnreadableMark);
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
    case ArgIntAt: {
        int at = -1;
        if (value && CopyReadable(&at, (const void *)value, sizeof at) < sizeof at) {
            FormatUnreadableValueLine(buffer, line.format);
            break;
        }
        snprintf(buffer, LineBufferSize, line.format, at);
        break;
    }
    case ArgBands: {
        signed char bands[10];
        if (!value) {
            AddRecordLine(lines, "   data: NULL");
            return 1;
        }
        if (CopyReadable(bands, (const void *)value, sizeof bands) < sizeof bands) {
            FormatUnreadableValueLine(buffer, line.format);
            break;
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
