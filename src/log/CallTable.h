// The one description of the 56 relayed calls and the three kinds of
// window message.  The relays, the switches,
// the settings menu and the profile keys all read this table, so each call
// is described once, in CallList.inc: its group, its name (the menu
// caption), the lines of its record, its profile key, its default and its
// menu command.  The table is a constexpr array, so the compiler can check
// a relay against its call's row (CallRecord.h) and the rows against each
// other (CallTable.cpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <type_traits>

// Export: the functions the player looks up by name in the plug-in's DLL
// after the entry; its profile keys follow the placement's.  Message: the
// window messages the slave sends the player's main window, one switch
// for each kind; its keys follow the prefix's.
enum CallGroup { GroupInput, GroupCore, GroupOutput, GroupExport, GroupMessage, GroupCount };

// In table order: the order of the menu items and of the profile keys.
enum CallId {
#define CALL(group, call, ...) group##call,
#define FORM(...)
#include "CallList.inc"
#undef FORM
#undef CALL
    CallCount
};

// The other forms of calls, in the order of their rows.
enum CallFormId {
#define CALL(...)
#define FORM(group, call, form, ...) group##call##form,
#include "CallList.inc"
#undef FORM
#undef CALL
    CallFormCount
};

// How one argument line shows its value.
enum ArgKind {
    ArgInt,      // "%i" of the value
    ArgSize,     // "%u" of a size_t
    ArgText,     // "%s" of an ANSI text, NULL for a null pointer
    ArgWideText, // "%s" of a wide (UTF-16) text, NULL for a null pointer
    ArgBuffer,   // a data buffer: the line is written as it stands ("   data = ...")
    ArgBands,    // EQSet's ten signed equaliser bands
    ArgIntAt,    // the int a pointer points at, -1 for a null pointer
    // A buffer the callee fills, shown when the result is not 0 and read no
    // further than its size, the value that follows the buffer's; "..."
    // when the result is 0.
    ArgFilledText,
    ArgFilledWideText,
};

// How many values a line takes: a filled buffer's line takes the buffer
// and its size.
constexpr int ValuesOfLine(ArgKind kind)
{
    return kind == ArgFilledText || kind == ArgFilledWideText ? 2 : 1;
}

struct ArgLine {
    const char *format;   // null ends a list
    ArgKind kind;
};

// The lines of CallList.inc.
constexpr ArgLine IntLine(const char *format) { return { format, ArgInt }; }
constexpr ArgLine SizeLine(const char *format) { return { format, ArgSize }; }
constexpr ArgLine TextLine(const char *format) { return { format, ArgText }; }
constexpr ArgLine WideTextLine(const char *format) { return { format, ArgWideText }; }
constexpr ArgLine BufferLine(const char *format) { return { format, ArgBuffer }; }
constexpr ArgLine BandsLine(const char *format) { return { format, ArgBands }; }
constexpr ArgLine IntAtLine(const char *format) { return { format, ArgIntAt }; }
constexpr ArgLine FilledTextLine(const char *format) { return { format, ArgFilledText }; }
constexpr ArgLine FilledWideTextLine(const char *format) { return { format, ArgFilledWideText }; }

// A switch's default in CallList.inc.
enum SwitchDefault { Off, On };

struct CallDescription {
    CallId call;           // the call, whose switch governs the record
    CallGroup group;
    const char *name;      // also the menu caption
    const char *header;    // the call's signature, the record's first line
    ArgLine before[6];     // argument lines written ahead of the forward
    ArgLine after[5];      // lines of values handed back, written after it
    bool hasResult;        // "result = %i" follows the forward
    const char *key;       // profile key of the call's switch
    bool defaultOn;
    int command;           // settings-menu command, 1 to 63
};

#define LINES(...) { __VA_ARGS__ }
#define NO_LINES {}
#define CALL(group, call, command, byDefault, returns, parameters, before, after)            \
    { group##call, Group##group, #call, #group "::" #call parameters, before, after,         \
      !std::is_void<returns>::value, "bLog" #group "_" #call, byDefault == On, command },
#define FORM(...)
inline constexpr CallDescription CallTable[CallCount] = {
#include "CallList.inc"
};
#undef FORM
#undef CALL

// A form's row: its own header and lines, its call's switch, key, default
// and command.
#define CALL(...)
#define FORM(group, call, form, returns, parameters, before, after)                           \
    { group##call, Group##group, #call, #group "::" #call parameters, before, after,         \
      !std::is_void<returns>::value, CallTable[group##call].key,                             \
      CallTable[group##call].defaultOn, CallTable[group##call].command },
inline constexpr CallDescription CallFormTable[CallFormCount] = {
#include "CallList.inc"
};
#undef FORM
#undef CALL
#undef NO_LINES
#undef LINES

// A record is written for a call or for one of its forms: the row that
// describes it, and the call whose switch governs it.
constexpr const CallDescription &DescriptionOf(CallId call) { return CallTable[call]; }
constexpr const CallDescription &DescriptionOf(CallFormId form) { return CallFormTable[form]; }

// How many values go with a row's lines before and after the forward: the
// relay passes exactly that many to LogCallStart and LogCallEnd.
constexpr int CountLines(const ArgLine *lines)
{
    int count = 0;
    for (int line = 0; lines[line].format; line++)
        count += ValuesOfLine(lines[line].kind);
    return count;
}
constexpr int LinesBefore(CallId call) { return CountLines(CallTable[call].before); }
constexpr int LinesAfter(CallId call) { return CountLines(CallTable[call].after); }
constexpr int LinesBefore(CallFormId form) { return CountLines(CallFormTable[form].before); }
constexpr int LinesAfter(CallFormId form) { return CountLines(CallFormTable[form].after); }

// A record that has lines after the forward (a result or values handed
// back) is closed after the forward; any other record is written whole
// before the call is forwarded.
constexpr bool RecordEndsAfterForward(const CallDescription &call)
{
    return call.hasResult || call.after[0].format != nullptr;
}

constexpr int CountCallsOfGroup(CallGroup group)
{
    int count = 0;
    for (const CallDescription &call : CallTable)
        count += call.group == group;
    return count;
}

constexpr int FirstCallOf(CallGroup group)
{
    int call = 0;
    while (call < CallCount && CallTable[call].group != group)
        call++;
    return call;
}

// Where the submenus begin in the table and how many items they have, and
// the four Output items that stand for calls the relay does not offer
// (always greyed).
constexpr int FirstCallOfGroup[GroupCount] = { FirstCallOf(GroupInput), FirstCallOf(GroupCore),
                                               FirstCallOf(GroupOutput), FirstCallOf(GroupExport),
                                               FirstCallOf(GroupMessage) };
constexpr int CallsInGroup[GroupCount] = { CountCallsOfGroup(GroupInput),
                                           CountCallsOfGroup(GroupCore),
                                           CountCallsOfGroup(GroupOutput),
                                           CountCallsOfGroup(GroupExport),
                                           CountCallsOfGroup(GroupMessage) };
// Also the submenus' captions.
inline constexpr const char *GroupNames[GroupCount] = { "Input", "Core", "Output", "Export", "Message" };
inline constexpr const char *UnrelayedOutputCalls[4] = { "Config", "About", "Init", "Quit" };
const int FirstUnrelayedOutputCommand = 31;
// The Export group's commands follow the Output group's 45, in menu order,
// and the Message group's follow the Export group's.
const int FirstExportCommand = 46;
const int FirstMessageCommand = 61;
const int LastCommand = 63;

// The Export group's calls, counted from 0: the index of an export among
// the exports beside the entry.
const int FirstExportCall = FirstCallOfGroup[GroupExport];
const int ExportCount = CallsInGroup[GroupExport];
// The Message group's switches, which follow the prefix's in the profile.
const int FirstMessageCall = FirstCallOfGroup[GroupMessage];
