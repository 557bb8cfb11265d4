// The Core relay: the callbacks the slave makes into the player (visual-
// isation data, DSP, playback information).  Each forwards to the callback
// the player put into the slot of the same name in RelayInModule, read at
// every call, and returns its result unchanged.  These carry the audio
// data itself, so with the switch off a relay is the slave's output flags
// passed on, one flag test and the forward.  A slot the player left empty
// is not called; the call returns 0.
#include "RelayState.h"

#include "CallRecord.h"

namespace Core {

void SAVSAInit(int maxlatency_in_ms, int srate)
{
    FollowSlaveOutputFlags();
    bool entered = LogCallStart<CoreSAVSAInit>(maxlatency_in_ms, srate);
    if (RelayInModule.SAVSAInit)
        RelayInModule.SAVSAInit(maxlatency_in_ms, srate);
    LogCallReturned<CoreSAVSAInit>(entered);
}

void SAVSADeInit()
{
    FollowSlaveOutputFlags();
    bool entered = LogCallStart<CoreSAVSADeInit>();
    if (RelayInModule.SAVSADeInit)
        RelayInModule.SAVSADeInit();
    LogCallReturned<CoreSAVSADeInit>(entered);
}

void SAAddPCMData(void *PCMData, int nch, int bps, int timestamp)
{
    FollowSlaveOutputFlags();
    bool entered = LogCallStart<CoreSAAddPCMData>(PCMData, nch, bps, timestamp);
    if (RelayInModule.SAAddPCMData)
        RelayInModule.SAAddPCMData(PCMData, nch, bps, timestamp);
    LogCallReturned<CoreSAAddPCMData>(entered);
}

int SAGetMode()
{
    FollowSlaveOutputFlags();
    LogCallStart<CoreSAGetMode>();
    int result = RelayInModule.SAGetMode ? RelayInModule.SAGetMode() : 0;
    LogCallEnd<CoreSAGetMode>(result);
    return result;
}

void SAAdd(void *data, int timestamp, int csa)
{
    FollowSlaveOutputFlags();
    bool entered = LogCallStart<CoreSAAdd>(data, timestamp, csa);
    if (RelayInModule.SAAdd)
        RelayInModule.SAAdd(data, timestamp, csa);
    LogCallReturned<CoreSAAdd>(entered);
}

void VSAAddPCMData(void *PCMData, int nch, int bps, int timestamp)
{
    FollowSlaveOutputFlags();
    bool entered = LogCallStart<CoreVSAAddPCMData>(PCMData, nch, bps, timestamp);
    if (RelayInModule.VSAAddPCMData)
        RelayInModule.VSAAddPCMData(PCMData, nch, bps, timestamp);
    LogCallReturned<CoreVSAAddPCMData>(entered);
}

int VSAGetMode(int *specNch, int *waveNch)
{
    FollowSlaveOutputFlags();
    LogCallStart<CoreVSAGetMode>();
    int result = RelayInModule.VSAGetMode ? RelayInModule.VSAGetMode(specNch, waveNch) : 0;
    LogCallEnd<CoreVSAGetMode>(result, specNch, waveNch);
    return result;
}

void VSAAdd(void *data, int timestamp)
{
    FollowSlaveOutputFlags();
    bool entered = LogCallStart<CoreVSAAdd>(data, timestamp);
    if (RelayInModule.VSAAdd)
        RelayInModule.VSAAdd(data, timestamp);
    LogCallReturned<CoreVSAAdd>(entered);
}

void VSASetInfo(int srate, int nch)
{
    FollowSlaveOutputFlags();
    bool entered = LogCallStart<CoreVSASetInfo>(srate, nch);
    if (RelayInModule.VSASetInfo)
        RelayInModule.VSASetInfo(srate, nch);
    LogCallReturned<CoreVSASetInfo>(entered);
}

int dsp_isactive()
{
    FollowSlaveOutputFlags();
    LogCallStart<Coredsp_isactive>();
    int result = RelayInModule.dsp_isactive ? RelayInModule.dsp_isactive() : 0;
    LogCallEnd<Coredsp_isactive>(result);
    return result;
}

int dsp_dosamples(short int *samples, int numsamples, int bps, int nch, int srate)
{
    FollowSlaveOutputFlags();
    LogCallStart<Coredsp_dosamples>(samples, numsamples, bps, nch, srate);
    int result = RelayInModule.dsp_dosamples
        ? RelayInModule.dsp_dosamples(samples, numsamples, bps, nch, srate) : 0;
    LogCallEnd<Coredsp_dosamples>(result);
    return result;
}

void SetInfo(int bitrate, int srate, int stereo, int synched)
{
    FollowSlaveOutputFlags();
    bool entered = LogCallStart<CoreSetInfo>(bitrate, srate, stereo, synched);
    if (RelayInModule.SetInfo)
        RelayInModule.SetInfo(bitrate, srate, stereo, synched);
    LogCallReturned<CoreSetInfo>(entered);
}

} // namespace Core

void InstallCoreRelay(In_Module *slave)
{
    slave->SAVSAInit = Core::SAVSAInit;
    slave->SAVSADeInit = Core::SAVSADeInit;
    slave->SAAddPCMData = Core::SAAddPCMData;
    slave->SAGetMode = Core::SAGetMode;
    slave->SAAdd = Core::SAAdd;
    slave->VSAAddPCMData = Core::VSAAddPCMData;
    slave->VSAGetMode = Core::VSAGetMode;
    slave->VSAAdd = Core::VSAAdd;
    slave->VSASetInfo = Core::VSASetInfo;
    slave->dsp_isactive = Core::dsp_isactive;
    slave->dsp_dosamples = Core::dsp_dosamples;
    slave->SetInfo = Core::SetInfo;
}
