// Writing a call's record.  Every relay follows one pattern:
//
//     LogCallStart<OutputWrite>(data, size);   // header and argument lines
//     int result = HostOutModule->Write(data, size);
//     LogCallEnd<OutputWrite>(result);          // result line and closing line
//     return result;
//
// Each of the two reads the call's switch (RecordOn) for itself and does nothing more
// when it is off: no formatting, no allocation, no copy.  The lines and their
// formats come from the call's row in CallList.inc, or for another form of
// the call (LogCallStart<InputPlayUnicode>) from the form's row, under the
// call's switch.  A record that has no lines after the forward is closed by
// LogCallStart, and such a relay makes no LogCallEnd.
#pragma once

#include "CallTable.h"
#include "LogSwitches.h"

#include <cstddef>
#include <cstdint>

// Every line that carries a value is formatted into a buffer of this size;
// a longer line is cut to fit.  A line with a text is UTF-8 and shows as
// many characters (MaxLineCharacters, TextEncoding.h), so its buffer has
// room for four bytes a character.
const int LineBufferSize = 512;
const int TextLineBufferSize = 4 * (LineBufferSize - 1) + 1;

// For LogCallEnd of a call that hands values back but returns nothing.
const int NoResult = 0;

// Formats a line of the `format` of a TextLine or a WideTextLine with its
// text (ANSI, or UTF-16 when `wide`; null shows as NULL) into `buffer`,
// as UTF-8 of at most MaxLineCharacters characters, its control characters
// escaped (EscapeControlCharacters), so the line stays one row.
// `bufferSize` is at least TextLineBufferSize.
void FormatTextLine(char *buffer, size_t bufferSize, const char *format, const void *text, bool wide);

// Writes the header, the lines before the forward, and for a record that
// ends there, the closing line.  values[i] goes with the i-th line that
// carries a value.
void WriteRecordStart(const CallDescription &description, const intptr_t *values);
// Writes the lines of the values handed back, the result line if the call
// has one, and the closing line.
void WriteRecordEnd(const CallDescription &description, int result, const intptr_t *values);
inline void WriteRecordStart(CallId call, const intptr_t *values)
{
    WriteRecordStart(CallTable[call], values);
}
inline void WriteRecordEnd(CallId call, int result, const intptr_t *values)
{
    WriteRecordEnd(CallTable[call], result, values);
}

// The values laid out for WriteRecordStart and WriteRecordEnd.  Kept out of
// line, so that a relay whose switch is off builds no array and keeps no
// argument in a register for it: the relay stays the switch test and the
// forward.
#if defined(_MSC_VER)
#define RECORD_WRITER __declspec(noinline)
#else
#define RECORD_WRITER __attribute__((noinline, cold))
#endif

template <auto record, typename... Values>
RECORD_WRITER void WriteRecordStartOf(Values... values)
{
    const intptr_t arguments[] = { 0, (intptr_t)values... };
    WriteRecordStart(DescriptionOf(record), arguments + 1);
}

template <auto record, typename... Values>
RECORD_WRITER void WriteRecordEndOf(int result, Values... handedBack)
{
    const intptr_t arguments[] = { 0, (intptr_t)handedBack... };
    WriteRecordEnd(DescriptionOf(record), result, arguments + 1);
}

// The record is a template argument, a CallId or a CallFormId, so that the
// number of values can be checked against its row when the relay is
// compiled: a value too few or too many would make WriteRecordStart or
// WriteRecordEnd read past the values or leave one out.
template <auto record, typename... Values>
inline void LogCallStart(Values... values)
{
    static_assert(sizeof...(Values) == LinesBefore(record),
                  "LogCallStart takes one value for each line of the call's row before the forward");
    constexpr CallId call = DescriptionOf(record).call;
    if (RecordOn(call))
        WriteRecordStartOf<record>(values...);
}

template <auto record, typename... Values>
inline void LogCallEnd(int result, Values... handedBack)
{
    static_assert(RecordEndsAfterForward(DescriptionOf(record)),
                  "LogCallEnd of a call whose record LogCallStart closes");
    static_assert(sizeof...(Values) == LinesAfter(record),
                  "LogCallEnd takes one value for each line of the call's row after the forward");
    constexpr CallId call = DescriptionOf(record).call;
    if (RecordOn(call))
        WriteRecordEndOf<record>(result, handedBack...);
}
