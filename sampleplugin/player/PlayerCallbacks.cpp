/*
 * Plays the player's part towards an input plug-in. InstallPlayerCallbacks puts the functions into
 * the module's slots; from then on each runs on the thread that calls it and enters its integer
 * arguments in the journal before it answers. They keep no state of their own here, and only
 * dsp_dosamples changes the sound.
 */
#include "PlayerCallbacks.h"

#include "PlayerJournal.h"

namespace sampleplayer {

static void SAVSAInit(int maxlatency_in_ms, int srate)
{
    RecordPlayerCall("Core::SAVSAInit", { maxlatency_in_ms, srate });
}

static void SAVSADeInit()
{
    RecordPlayerCall("Core::SAVSADeInit", {});
}

static void SAAddPCMData(void *, int nch, int bps, int timestamp)
{
    RecordPlayerCall("Core::SAAddPCMData", { nch, bps, timestamp });
}

static int SAGetMode()
{
    RecordPlayerCall("Core::SAGetMode", {});
    return 0;
}

static void SAAdd(void *, int timestamp, int csa)
{
    RecordPlayerCall("Core::SAAdd", { timestamp, csa });
}

static void VSAAddPCMData(void *, int nch, int bps, int timestamp)
{
    RecordPlayerCall("Core::VSAAddPCMData", { nch, bps, timestamp });
}

static int VSAGetMode(int *specNch, int *waveNch)
{
    RecordPlayerCall("Core::VSAGetMode", {});
    // Either pointer may be null.
    if (specNch)
        *specNch = 0;
    if (waveNch)
        *waveNch = 0;
    return 0;
}

static void VSAAdd(void *, int timestamp)
{
    RecordPlayerCall("Core::VSAAdd", { timestamp });
}

static void VSASetInfo(int srate, int nch)
{
    RecordPlayerCall("Core::VSASetInfo", { srate, nch });
}

static int dsp_isactive()
{
    RecordPlayerCall("Core::dsp_isactive", {});
    // This answer makes the tone decoder leave room for a DSP that doubles the samples: for a full
    // block of 2304 bytes it waits until CanWrite offers 4608.
    return 1;
}

static int dsp_dosamples(short int *samples, int numsamples, int bps, int nch, int srate)
{
    RecordPlayerCall("Core::dsp_dosamples", { numsamples, bps, nch, srate });
    if (samples && bps == 16) {
        // numsamples counts frames, so a stereo block of 576 has 1152 values to halve.
        for (int i = 0; i < numsamples * nch; i++)
            samples[i] = HalvedSample(samples[i]);
    }
    // Halving changes no count, so the decoder writes as many frames as it handed over.
    return numsamples;
}

static void SetInfo(int bitrate, int srate, int stereo, int synched)
{
    RecordPlayerCall("Core::SetInfo", { bitrate, srate, stereo, synched });
}

void InstallPlayerCallbacks(In_Module *module)
{
    module->SAVSAInit = SAVSAInit;
    module->SAVSADeInit = SAVSADeInit;
    module->SAAddPCMData = SAAddPCMData;
    module->SAGetMode = SAGetMode;
    module->SAAdd = SAAdd;
    module->VSAAddPCMData = VSAAddPCMData;
    module->VSAGetMode = VSAGetMode;
    module->VSAAdd = VSAAdd;
    module->VSASetInfo = VSASetInfo;
    module->dsp_isactive = dsp_isactive;
    module->dsp_dosamples = dsp_dosamples;
    module->SetInfo = SetInfo;
}

} // namespace sampleplayer
