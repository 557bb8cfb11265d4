/*
 * Keeps a list of calls that several threads may add to, and filters copies of it. Record builds
 * its entry first and takes the lock only to append it, so the order is that in which threads got
 * the lock. The picking functions work on a caller's copy and need no lock.
 */
#include "PlayerJournal.h"

namespace testhost {

void PlayerJournal::Record(const char *name, std::initializer_list<CallArg> args)
{
    // Record must run on the thread that made the call, since the thread ID is taken here.
    PlayerCall call{ name, {}, {}, GetCurrentThreadId() };
    for (const CallArg &arg : args) {
        call.args.push_back(arg.value);
        // A call with the arguments 5 and a pointer gets two args but one number.
        if (!arg.isAddress)
            call.numbers.push_back(arg.value);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<PlayerCall> PlayerJournal::Calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made before the lock is released, so later calls cannot disturb the caller's
    // list.
    return calls_;
}

void PlayerJournal::Forget()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

namespace {

template <typename Picks>
std::vector<PlayerCall> CallsWhere(const std::vector<PlayerCall> &calls, Picks picks)
{
    std::vector<PlayerCall> picked;
    for (const PlayerCall &call : calls) {
        if (picks(call))
            picked.push_back(call);
    }
    return picked;
}

} // namespace

std::vector<PlayerCall> CallsNamed(const std::vector<PlayerCall> &calls, const std::string &name)
{
    return CallsWhere(calls, [&name](const PlayerCall &call) { return call.name == name; });
}

std::vector<PlayerCall> CallsOnThread(const std::vector<PlayerCall> &calls, DWORD thread)
{
    return CallsWhere(calls, [thread](const PlayerCall &call) { return call.threadId == thread; });
}

std::vector<PlayerCall> CallsOffThread(const std::vector<PlayerCall> &calls, DWORD thread)
{
    return CallsWhere(calls, [thread](const PlayerCall &call) { return call.threadId != thread; });
}

std::vector<std::string> CallNames(const std::vector<PlayerCall> &calls)
{
    std::vector<std::string> names;
    for (const PlayerCall &call : calls)
        names.push_back(call.name);
    return names;
}

} // namespace testhost
