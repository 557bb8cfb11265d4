// The one description of the 41 relayed calls.  The relays, the switches,
// the settings menu and the profile keys all read this table, so each call
// is described once: its group, its name (the menu caption), the lines of
// its record, its profile key, its default and its menu command.
#pragma once

#include <cstdint>

enum CallGroup { GroupInput, GroupCore, GroupOutput };

// In table order: the order of the menu items and of the profile keys.
enum CallId {
    InputConfig, InputAbout, InputInit, InputQuit, InputGetFileInfo, InputInfoBox,
    InputIsOurFile, InputPlay, InputPause, InputUnPause, InputIsPaused, InputStop,
    InputGetLength, InputGetOutputTime, InputSetOutputTime, InputSetVolume, InputSetPan,
    InputEQSet,

    CoreSAVSAInit, CoreSAVSADeInit, CoreSAAddPCMData, CoreSAGetMode, CoreSAAdd,
    CoreVSAAddPCMData, CoreVSAGetMode, CoreVSAAdd, CoreVSASetInfo, Coredsp_isactive,
    Coredsp_dosamples, CoreSetInfo,

    OutputOpen, OutputClose, OutputWrite, OutputCanWrite, OutputIsPlaying, OutputPause,
    OutputSetVolume, OutputSetPan, OutputFlush, OutputGetOutputTime, OutputGetWrittenTime,

    CallCount
};

// How one argument line shows its value.
enum ArgKind {
    ArgInt,      // "%i" of the value
    ArgText,     // "%s" of a text, NULL for a null pointer
    ArgBuffer,   // a data buffer: the line is written as it stands ("   data = ...")
    ArgBands,    // EQSet's ten signed equaliser bands
    ArgIntAt,    // the int a pointer points at, -1 for a null pointer
};

struct ArgLine {
    const char *format;   // null ends a list
    ArgKind kind;
};

struct CallDescription {
    CallGroup group;
    const char *name;      // also the menu caption
    const char *header;    // the call's signature, the record's first line
    ArgLine before[6];     // argument lines written ahead of the forward
    ArgLine after[3];      // lines of values handed back, written after it
    bool hasResult;        // "result = %i" follows the forward
    const char *key;       // profile key of the call's switch
    bool defaultOn;
    int command;           // settings-menu command, 1 to 45
};

extern const CallDescription CallTable[CallCount];

// A record that has lines after the forward (a result or values handed
// back) is closed after the forward; any other record is written whole
// before the call is forwarded.
inline bool RecordEndsAfterForward(const CallDescription &call)
{
    return call.hasResult || call.after[0].format != nullptr;
}

// Where the submenus begin in the table, and the four Output items that
// stand for calls the relay does not offer (always greyed).
const int FirstCallOfGroup[3] = { InputConfig, CoreSAVSAInit, OutputOpen };
const int CallsInGroup[3] = { 18, 12, 11 };
extern const char *const GroupNames[3];
extern const char *const UnrelayedOutputCalls[4];
const int FirstUnrelayedOutputCommand = 31;
