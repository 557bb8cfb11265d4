// The player's side of the plug-in modules, faked: the twelve callbacks
// that the player puts into an input plug-in's module and an output
// plug-in.  Every fake records its call in the player's journal
// (PlayerJournal.h) and answers with a value that the test sets.  The
// slave may call them from threads of its own, so the answers are
// atomics.  The sample player (sampleplugin/player) puts these same
// callbacks into its modules, with a DSP and an output of its own, and
// records into the same journal.
//
// There is one fake player per process, since the modules hold plain C
// function pointers.
#pragma once

#include "PlayerJournal.h"
#include "PlayerModules.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace testhost {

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
    std::vector<PlayerCall> Calls() const { return journal.Calls(); }
    // Only the calls of one name.
    std::vector<PlayerCall> CallsNamed(const std::string &name) const;
    // Forgets the calls and sets every answer back to 0.
    void Reset();
    // Every fake with a result answers `value`.
    void AnswerEverything(int value);

    FakeAnswers answers;
    // The input module the fakes were installed into, and its
    // UsesOutputPlug as the output plug-in's Write last read it (the
    // player reads it while playing); -1 before any Write.
    std::atomic<In_Module *> installedModule{nullptr};
    std::atomic<int> usesOutputPlugAtWrite{-1};
    // What reached the player, from the fakes and from whatever else plays
    // a part of the player beside them.
    PlayerJournal journal;
};

// The process's one fake player.
FakePlayer &Fakes();

} // namespace testhost
