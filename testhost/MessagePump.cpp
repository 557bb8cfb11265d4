#include "MessagePump.h"

namespace testhost {

namespace {
bool gDispatchingPosted = false;
}

void PumpMessages()
{
    MSG message;
    for (int handled = 0; handled < 100000 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
         handled++) {
        TranslateMessage(&message);
        bool outer = gDispatchingPosted;
        gDispatchingPosted = true;
        DispatchMessageA(&message);
        gDispatchingPosted = outer;
    }
}

bool DispatchingPostedMessage()
{
    return gDispatchingPosted;
}

bool PumpUntil(const std::function<bool()> &done, DWORD patienceMs, DWORD pollMs)
{
    DWORD start = GetTickCount();
    while (!done()) {
        // The unsigned difference survives the tick count's wrap: from 0xFFFFFFF0 to 0x10 it gives
        // 32.
        if (patienceMs != INFINITE && GetTickCount() - start > patienceMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, pollMs, QS_ALLINPUT);
        PumpMessages();
    }
    return true;
}

bool PumpUntilSignalled(HANDLE event, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        // Pumping comes before the wait because messages already seen in the queue may not wake
        // it.
        PumpMessages();
        DWORD elapsed = GetTickCount() - start;
        // One last look counts an event that was set during the pumping.
        if (elapsed >= timeoutMs)
            return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        DWORD woken = MsgWaitForMultipleObjects(1, &event, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0)
            return true;
    }
}

void PumpFor(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        PumpMessages();
    }
}

} // namespace testhost
