// The stand-in player's output plug-in, the one that the command-line
// player, the tests, the demo and the benchmarks play through.  It writes
// what reaches Write into a WAV file (or nowhere) and plays at one of two
// paces:
//   - as fast as it is written: it has room for any block at any time,
//     its times are those of the samples written since the last Flush
//     (counted from the Flush position), and it has played everything as
//     soon as it is written;
//   - in real time, as a sound card does: it takes at most
//     RealTimeBufferMs of samples ahead of what has played, its output
//     time runs with the clock from Open (standing still while paused or
//     while it has nothing left to play), and it is playing until all it
//     was given has played.  A decoder then decodes at the pace of the
//     music and ends its track by polling IsPlaying.
// It can hold the decoder at a time (no room once that much is written),
// so that a player acts at an exact place of a fast track, and it shows
// every block to a tap (the command-line player's checksum).  With a
// journal every call is entered there (PlayerJournal.h).
#pragma once

#include "PlayerJournal.h"
#include "PlayerModules.h"

#include <windows.h>

#include <string>

namespace testhost {

enum class OutputPace { AsWritten, RealTime };

// Sees every block that Write takes, on the decoding thread.
typedef void (*OutputTap)(const char *data, int size, void *context);

// The output's functions, for counting the calls to each.
enum class OutputFunction {
    Open, Close, Write, CanWrite, IsPlaying, Pause, SetVolume, SetPan, Flush, GetOutputTime, GetWrittenTime,
    Count
};
const char *OutputFunctionName(OutputFunction function);
// Sees every call, on the thread that makes it, before the output acts.
typedef void (*OutputObserver)(OutputFunction function, void *context);

struct OutputSetup {
    OutputPace pace = OutputPace::AsWritten;
    std::wstring wavPath;                // the file that Open creates; empty: none
    PlayerJournal *journal = nullptr;    // where the calls are entered; null: nowhere
    OutputTap tap = nullptr;
    void *tapContext = nullptr;
    OutputObserver observer = nullptr;
    void *observerContext = nullptr;
};

Out_Module *PlayerOutModule();
// The output set up afresh to play in real time into no file, recording
// nothing: so that it adds no work of its own to the threads it times.
Out_Module *RealTimePlayerOutModule();

// Sets the output up for the next track: forgets the counts, the hold,
// the write hold and the events.  Not while a decoder writes.
void SetUpPlayerOutput(const OutputSetup &setup);

// What CanWrite answers at the fast pace: room for this many bytes.
const int PlayerOutputRoom = 1 << 20;
// How far ahead of the playing position the real-time output takes samples.
const int RealTimeBufferMs = 500;

// A track may open the output more than once (a decoder that reopens it
// mid-track): the WAV file is made at the first Open and holds every
// block written while the output was open, in the first Open's format;
// a later Open in another format is counted and noted.  A block written
// before any Open or after Close is counted apart and kept out of the
// WAV file, the tap and `bytes`.
struct OutputFigures {
    bool opened = false;             // Open succeeded since the setup
    bool wavFailed = false;          // the WAV file could not be created
    int sampleRate = 0, channels = 0, bitsPerSample = 0;   // of the first Open
    int opens = 0;                   // Open calls that succeeded
    int otherFormats = 0;            // of those, in a format other than the first's
    int lastSampleRate = 0, lastChannels = 0, lastBitsPerSample = 0;   // of the last Open
    int refusedOpens = 0;            // Open in a format no sound card takes (answered -1)
    int refusedSampleRate = 0, refusedChannels = 0, refusedBitsPerSample = 0;   // the first such
    long long blocks = 0;            // Write calls with samples
    long long bytes = 0;             // written since the setup
    long long writesBeforeOpen = 0, writesAfterClose = 0;   // blocks written while not open
    long long bytesOutsideOpen = 0;
    long long writesOverCanWrite = 0;    // larger than the CanWrite asked just before
    long long calls[static_cast<int>(OutputFunction::Count)] = {};
    int volume = -1, pan = 0;        // as last set (-666 asks, so it is kept out)
};
OutputFigures PlayerOutputFigures();

// Puts the WAV file's sizes in and closes it: the track's file is whole.
void FinishPlayerOutput();

// Whether the output still has audio to play (the real-time pace).
bool PlayerOutputStillPlaying();

// The playing position in ms (the written time at the fast pace), as
// GetOutputTime answers but without entering a call in the journal.
int PlayerOutputPositionMs();
// Grows with every byte written and every byte played: unchanged while
// nothing at all happens in the output.
long long PlayerOutputProgress();

// No room once the written time reaches timeMs (-1: no hold).
void HoldPlayerOutputAt(int timeMs);

// Set when IsPlaying first answers 0 since the setup (a decoder asks it
// once it has written the whole track; the real-time output answers 0
// once that has played).  Manual reset.
HANDLE PlayerOutputEndedEvent();
// The performance counter's value at that moment; 0 before it.
long long PlayerOutputEndedAt();

// Makes Write number `number` (counted from 1 since the setup; 0 for
// none) wait inside the output, before it writes, until ReleaseHeldWrite.
// WriteHeldEvent is set once that write waits.  With it a test knows where
// the decoding thread stands when it acts.  A later hold may be set while
// an earlier write is held; each ReleaseHeldWrite lets one held write go.
void HoldAtWrite(int number);
HANDLE WriteHeldEvent();
void ReleaseHeldWrite();

} // namespace testhost
