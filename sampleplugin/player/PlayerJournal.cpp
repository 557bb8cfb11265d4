/*
 * Keeps one list of calls behind one mutex, which each function takes before it touches the list.
 */
#include "PlayerJournal.h"

#include <mutex>

namespace sampleplayer {

static std::mutex gJournalLock;
static std::vector<PlayerCall> gJournal;

void RecordPlayerCall(const char *name, std::vector<int> numbers)
{
    PlayerCall call{ name, std::move(numbers), GetCurrentThreadId() };
    std::lock_guard<std::mutex> lock(gJournalLock);
    gJournal.push_back(std::move(call));
}

std::vector<PlayerCall> PlayerCalls()
{
    std::lock_guard<std::mutex> lock(gJournalLock);
    // The copy is made under the lock, so the caller can walk it while calls still arrive.
    return gJournal;
}

void ForgetPlayerCalls()
{
    std::lock_guard<std::mutex> lock(gJournalLock);
    gJournal.clear();
}

} // namespace sampleplayer
