// The player's record of what reached it: every callback and every output
// call, in the order in which they arrived, with the calling thread and
// the integer arguments (buffers and pointers left out, so that two runs
// compare equal).  Calls arrive on the player's main thread and on the
// plug-in's decoding thread, so the journal takes a lock.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace sampleplayer {

// One call, named as the relay's log names it ("Output::Write").
struct PlayerCall {
    std::string name;
    std::vector<int> numbers;
    DWORD threadId;
};

void RecordPlayerCall(const char *name, std::vector<int> numbers);

std::vector<PlayerCall> PlayerCalls();
void ForgetPlayerCalls();

} // namespace sampleplayer
