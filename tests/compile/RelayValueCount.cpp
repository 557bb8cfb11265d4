// Relays that must not build: each case passes LogCallStart or LogCallEnd
// one value too few or too many for its call's row, or closes a record
// that LogCallStart has closed already.  tests/CMakeLists.txt compiles this
// file once for each case and expects the compiler's refusal; the case
// RightCounts is the same relay done right, and must build.
#include "CallRecord.h"

int WrongWrite(char *data, int size)
{
#if defined(RightCounts)
    LogCallStart<OutputWrite>(data, size);
    LogCallEnd<OutputWrite>(size);
#elif defined(TooFewBefore)
    LogCallStart<OutputWrite>(data);
#elif defined(TooManyBefore)
    LogCallStart<OutputWrite>(data, size, size);
#elif defined(TooManyAfter)
    LogCallEnd<OutputWrite>(size, data);
#elif defined(EndOfAClosedRecord)
    LogCallEnd<OutputSetVolume>(size);
#endif
    (void)data;
    return size;
}

int WrongVSAGetMode(int *specNch, int *waveNch)
{
#if defined(RightCounts)
    LogCallStart<CoreVSAGetMode>();
    LogCallEnd<CoreVSAGetMode>(0, specNch, waveNch);
#elif defined(TooFewAfter)
    LogCallEnd<CoreVSAGetMode>(0, specNch);
#endif
    (void)specNch;
    (void)waveNch;
    return 0;
}
