// The player's side of the plug-in modules, faked: the twelve callbacks
// that the player puts into an input plug-in's module and an output
// plug-in.  Every fake records its call, with its raw arguments and the
// calling thread, and answers with a value that the test sets.  The
// slave may call them from threads of its own, so recording takes a lock
// and the answers are atomics.
//
// There is one fake player per process, since the modules hold plain C
// function pointers.
#pragma once

#include "PlayerModules.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testhost {

// One call that reached a fake, named as the log names it:
// "Core::SAVSAInit", "Output::Write".
struct FakeCall {
    std::string name;
    std::vector<intptr_t> args;   // raw values, pointers and handles included
    DWORD threadId;
};

// What the fakes answer; all 0 until a test sets them.
struct FakeAnswers {
    std::atomic<int> SAGetMode{0};
    std::atomic<int> VSAGetMode{0};
    std::atomic<int> VSAGetModeSpecNch{0};   // stored through specNch unless it is null
    std::atomic<int> VSAGetModeWaveNch{0};   // stored through waveNch unless it is null
    std::atomic<int> dsp_isactive{0};
    std::atomic<int> dsp_dosamples{0};

    std::atomic<int> Open{0};
    std::atomic<int> Write{0};
    std::atomic<int> CanWrite{0};
    std::atomic<int> IsPlaying{0};
    std::atomic<int> Pause{0};
    std::atomic<int> GetOutputTime{0};
    std::atomic<int> GetWrittenTime{0};
};

class FakePlayer {
public:
    // Puts the twelve fake callbacks and the fake output plug-in into a module.
    void Install(In_Module *module);
    // The fake output plug-in (version 0x10, with recording Config, About,
    // Init and Quit as well).
    Out_Module *OutModule();

    // Every call so far, in the order in which they were recorded.
    std::vector<FakeCall> Calls() const;
    // Only the calls of one name.
    std::vector<FakeCall> CallsNamed(const std::string &name) const;
    // Forgets the calls and sets every answer back to 0.
    void Reset();

    FakeAnswers answers;

    // Used by the fakes themselves.
    void Record(const char *name, std::vector<intptr_t> args);

private:
    mutable std::mutex mutex_;
    std::vector<FakeCall> calls_;
};

// The process's one fake player.
FakePlayer &Fakes();

} // namespace testhost
