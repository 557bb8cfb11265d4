// Trivial stand-ins for the slave's, the player's and the output plug-in's
// functions.  They live in a file of their own and are only ever called
// through pointers, so no call to them can be inlined.
#pragma once

#include "PlayerModules.h"

int TrivialGetOutputTime();
int TrivialWrite(char *data, int size);
int TrivialDspDoSamples(short int *samples, int numsamples, int bps, int nch, int srate);
void TrivialSAAddPCMData(void *PCMData, int nch, int bps, int timestamp);
intptr_t TrivialGetData(intptr_t handle, char *dest, size_t len, int *killswitch);

// The least that any relay must cost which reads its switch before and
// after the forward: the switch test, the forward through the same module
// slot, the switch test, nothing else.  A relay cannot return by jumping
// straight into its target, since it reads its switch again afterwards.
int FloorGetOutputTime();
int FloorWrite(char *data, int size);
int FloorDspDoSamples(short int *samples, int numsamples, int bps, int nch, int srate);
intptr_t FloorGetData(intptr_t handle, char *dest, size_t len, int *killswitch);
// A call that returns nothing is recorded whole before the forward, so its
// relay reads its switch once and may end by jumping into its target: its
// floor is the switch test and that jump.
void FloorSAAddPCMData(void *PCMData, int nch, int bps, int timestamp);

// A slave module whose GetOutputTime is trivial, an output plug-in whose
// Write is trivial, and player callbacks whose dsp_dosamples and
// SAAddPCMData are trivial; every other slot stays null.  The slave's
// extended read has a trivial getData.
extern In_Module gBenchSlave;
extern Out_Module gBenchOutput;

// Wires the relay to the stand-ins, as the entry, Init and Play would:
// SlaveModule is the stand-in slave with the Core relay installed in its
// callback slots, the player's callbacks and output plug-in are the
// stand-ins, and the slave's getData is the trivial one.
void WireRelayToStandIns();
