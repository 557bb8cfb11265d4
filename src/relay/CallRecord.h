// Writing a call's record.  Every relay follows one pattern:
//
//     LogCallStart<OutputWrite>(data, size);   // header and argument lines
//     int result = HostOutModule->Write(data, size);
//     LogCallEnd<OutputWrite>(result);          // result line and closing line
//     return result;
//
// Each of the two reads the call's switch for itself (LogCallEnd as
// CallEndDue counts it, with the call's open levels), and that records
// are written at all (RecordOn), and does nothing more
// when it is off: no formatting, no allocation, no copy.  The lines and their
// formats come from the call's row in CallList.inc, or for another form of
// the call (LogCallStart<InputPlayUnicode>) from the form's row, under the
// call's switch.  A record that has no lines after the forward is closed by
// LogCallStart, and such a relay makes no LogCallEnd: it keeps what
// LogCallStart answers and hands it to LogCallReturned after the forward,
// for "Show nesting" (CallNesting.h), which leaves the call's level and may
// write the record's "   (returned)":
//
//     bool entered = LogCallStart<OutputClose>();
//     out->Close();
//     LogCallReturned<OutputClose>(entered);
#pragma once

#include "CallNesting.h"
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
// carries a value.  True when the call entered a level (CallNesting.h).
bool WriteRecordStart(const CallDescription &description, const intptr_t *values);
// Leaves the call's level, then writes the lines of the values handed
// back, the result line if the call has one, and the closing line.
void WriteRecordEnd(const CallDescription &description, int result, const intptr_t *values);
// A call whose record closed before the forward came back: leaves its
// level, and writes "   (returned)" when nesting asks for it.
void WriteCallReturned(CallId call);
inline bool WriteRecordStart(CallId call, const intptr_t *values)
{
    return WriteRecordStart(CallTable[call], values);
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
RECORD_WRITER bool WriteRecordStartOf(Values... values)
{
    const intptr_t arguments[] = { 0, (intptr_t)values... };
    return WriteRecordStart(DescriptionOf(record), arguments + 1);
}

template <auto record, typename... Values>
RECORD_WRITER void WriteRecordEndOf(int result, Values... handedBack)
{
    // Due only for the level it entered: its switch went off meanwhile.
    constexpr CallId call = DescriptionOf(record).call;
    if (!SwitchOn(call)) {
        LeaveCallLevel(call);
        return;
    }
    const intptr_t arguments[] = { 0, (intptr_t)handedBack... };
    WriteRecordEnd(DescriptionOf(record), result, arguments + 1);
}

// The record is a template argument, a CallId or a CallFormId, so that the
// number of values can be checked against its row when the relay is
// compiled: a value too few or too many would make WriteRecordStart or
// WriteRecordEnd read past the values or leave one out.
//
// LogCallStart is true when the call entered a level.
template <auto record, typename... Values>
inline bool LogCallStart(Values... values)
{
    static_assert(sizeof...(Values) == LinesBefore(record),
                  "LogCallStart takes one value for each line of the call's row before the forward");
    constexpr CallId call = DescriptionOf(record).call;
    if (RecordOn(call))
        return WriteRecordStartOf<record>(values...);
    return false;
}

template <auto record, typename... Values>
inline void LogCallEnd(int result, Values... handedBack)
{
    static_assert(RecordEndsAfterForward(DescriptionOf(record)),
                  "LogCallEnd of a call whose record LogCallStart closes");
    static_assert(sizeof...(Values) == LinesAfter(record),
                  "LogCallEnd takes one value for each line of the call's row after the forward");
    constexpr CallId call = DescriptionOf(record).call;
    if (CallEndDue(call) && !gRecordsOff.load(std::memory_order_relaxed))
        WriteRecordEndOf<record>(result, handedBack...);
}

// After the forward of a call whose record LogCallStart closed, with what
// LogCallStart answered: a test of a value the relay holds, so that with
// the switch off the forward stays the relay's last step.
template <auto record>
inline void LogCallReturned(bool entered)
{
    static_assert(!RecordEndsAfterForward(DescriptionOf(record)),
                  "LogCallReturned of a call whose record LogCallEnd closes");
    constexpr CallId call = DescriptionOf(record).call;
    if (entered)
        WriteCallReturned(call);
}
