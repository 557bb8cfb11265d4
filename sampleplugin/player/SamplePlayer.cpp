#include "SamplePlayer.h"

namespace sampleplayer {

void InstallSamplePlayer(In_Module *module)
{
    InstallPlayerCallbacks(module);
    module->outMod = WavOutModule();
}

void ResetSamplePlayer()
{
    ForgetPlayerCalls();
    ResetWavOutput();
}

void PumpPlayerMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool WaitWhilePumping(HANDLE event, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        PumpPlayerMessages();
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        DWORD woken = MsgWaitForMultipleObjects(1, &event, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0)
            return true;
    }
}

} // namespace sampleplayer
