// The one message pump of the player's thread in the tests and the demo:
// handling what is waiting, and handling messages until something holds.
// The log window's lines reach the list through this thread's queue, so
// a test that waits for lines must keep pumping while it waits.
#pragma once

#include <windows.h>

#include <functional>

namespace testhost {

// Handles every message waiting for this thread (bounded, so that a
// window that keeps posting to itself cannot hold the caller for ever).
void PumpMessages();

// Handles messages until `done` holds, looking again at least every
// pollMs; false when patienceMs pass first (INFINITE: no bound).  `done`
// is asked first, so a condition that holds already costs no wait.
bool PumpUntil(const std::function<bool()> &done, DWORD patienceMs, DWORD pollMs = 10);

// Handles messages until the event is signalled; false when timeoutMs
// pass first.  Wakes as soon as the event is set.
bool PumpUntilSignalled(HANDLE event, DWORD timeoutMs);

// Whether the message a window procedure handles now is one this pump
// took from the queue (posted), and not one sent to it on this thread.
// Only the main thread pumps, so one flag serves.
bool DispatchingPostedMessage();

// Handles messages for the given time.
void PumpFor(DWORD milliseconds);

} // namespace testhost
