// The player's record of what reached it: every callback and every output
// call, in the order in which they arrived, with the calling thread and
// the arguments.  Each call keeps its raw arguments (addresses included)
// and, apart, its numbers (the addresses left out, so that two runs of
// the same track compare equal).  Calls arrive on the player's main
// thread and on the plug-in's own threads, so recording takes a lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace testhost {

// One call, named as the relay's log names it: "Core::SAVSAInit",
// "Output::Write".
struct PlayerCall {
    std::string name;
    std::vector<intptr_t> args;      // raw values, pointers and handles included
    std::vector<intptr_t> numbers;   // the args that are not addresses
    DWORD threadId;
};

// An argument as it is recorded: a number, or an address (any pointer or
// handle).
struct CallArg {
    CallArg(int number) : value(number), isAddress(false) {}
    CallArg(const void *address) : value(reinterpret_cast<intptr_t>(address)), isAddress(true) {}
    intptr_t value;
    bool isAddress;
};

class PlayerJournal {
public:
    void Record(const char *name, std::initializer_list<CallArg> args);
    // Every call so far, in the order in which they were recorded.
    std::vector<PlayerCall> Calls() const;
    void Forget();

private:
    mutable std::mutex mutex_;
    std::vector<PlayerCall> calls_;
};

// Picking calls out of a list.
std::vector<PlayerCall> CallsNamed(const std::vector<PlayerCall> &calls, const std::string &name);
std::vector<PlayerCall> CallsOnThread(const std::vector<PlayerCall> &calls, DWORD thread);
std::vector<PlayerCall> CallsOffThread(const std::vector<PlayerCall> &calls, DWORD thread);
std::vector<std::string> CallNames(const std::vector<PlayerCall> &calls);

} // namespace testhost
