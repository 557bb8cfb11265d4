/*
 * Fills a module's two DSP slots with callbacks that note each call, then halve 16-bit samples in
 * the caller's own buffer.
 */
#include "HalvingDsp.h"

#include "FakePlayer.h"

namespace sampleplayer {

static int dsp_isactive()
{
    testhost::Fakes().journal.Record("Core::dsp_isactive", {});
    return 1;
}

static int dsp_dosamples(short int *samples, int numsamples, int bps, int nch, int srate)
{
    testhost::Fakes().journal.Record("Core::dsp_dosamples", { samples, numsamples, bps, nch, srate });
    if (samples && bps == 16) {
        // A frame holds nch samples. Halving cuts towards zero: -3 becomes -1.
        for (int i = 0; i < numsamples * nch; i++)
            samples[i] = HalvedSample(samples[i]);
    }
    return numsamples;
}

void InstallHalvingDsp(In_Module *module)
{
    module->dsp_isactive = dsp_isactive;
    module->dsp_dosamples = dsp_dosamples;
}

} // namespace sampleplayer
