// The flags of UsesOutputPlug pass both ways, through the built DLL: what
// the player clears in the relay's module before Init reaches the slave's
// before the slave's own Init, and what the slave sets while it plays
// (bit 2: it applies the equaliser itself, bit 8: it has applied replay
// gain) reaches the relay's module, where the player reads it, before the
// next block of audio does.
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

namespace {

const int AppliesEqualiser = 2;
const int AppliedReplayGain = 8;
// The bits the player clears in the module it loaded.
const int PlayerClears = 2 | 4 | 8 | 16;

// A slave that declares 9 from the start, as a game-music player does:
// the player's clearing reaches it before its Init, and the bit does not
// come back at Init.
TEST(OutputFlags, WhatThePlayerClearsBeforeInitReachesTheSlave)
{
    PluginHost host;
    PreloadedSlave preloaded(host);
    SlaveScript *script = preloaded.Script();
    ASSERT_NE(script, nullptr);
    script->module->UsesOutputPlug = 9;
    ASSERT_TRUE(Loaded(host));
    In_Module *module = host.Module();
    EXPECT_EQ(module->UsesOutputPlug, 9);
    module->UsesOutputPlug &= ~PlayerClears;
    host.Connect();
    host.Init();
    ASSERT_TRUE(script->initRan);
    EXPECT_EQ(script->moduleAtInit.UsesOutputPlug, 1);
    EXPECT_EQ(module->UsesOutputPlug, 1);
}

struct DecodingThread {
    In_Module *slave;
    char block[64];
};

// The slave's decoding thread: it has applied replay gain to the block it
// is about to write.
DWORD WINAPI DecodeOneBlock(void *context)
{
    DecodingThread *thread = static_cast<DecodingThread *>(context);
    thread->slave->UsesOutputPlug |= AppliedReplayGain;
    thread->slave->outMod->Write(thread->block, sizeof thread->block);
    return 0;
}

void StartDecodingThread(SlaveCall, void *context)
{
    DecodingThread *thread = static_cast<DecodingThread *>(context);
    HANDLE handle = CreateThread(nullptr, 0, DecodeOneBlock, thread, 0, nullptr);
    WaitForSingleObject(handle, 60000);
    CloseHandle(handle);
}

TEST(OutputFlags, ABitSetOnTheDecodingThreadIsSeenBeforeTheNextWriteReturns)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    DecodingThread thread = { script->module, {} };
    script->hooks[SlaveCallIndex(SlaveCall::Play)] = StartDecodingThread;
    script->hookContexts[SlaveCallIndex(SlaveCall::Play)] = &thread;
    static char track[] = "C:\\Music\\Gain.scr";
    EXPECT_EQ(host.Module()->UsesOutputPlug & AppliedReplayGain, 0);
    host.Module()->Play(track);
    ASSERT_EQ(testhost::Fakes().CallsNamed("Output::Write").size(), 1u);
    EXPECT_EQ(testhost::Fakes().usesOutputPlugAtWrite.load() & AppliedReplayGain, AppliedReplayGain);
    EXPECT_EQ(host.Module()->UsesOutputPlug & AppliedReplayGain, AppliedReplayGain);
}

// A Core call passes the flags on as well, and so does every Input call
// that copies is_seekable; one that does not copy it leaves them.
TEST(OutputFlags, ACoreCallAndTheSeekableCopiesPassTheFlagsOn)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    In_Module *slave = script->module;
    In_Module *module = host.Module();

    slave->UsesOutputPlug |= AppliesEqualiser;
    slave->SAAddPCMData(nullptr, 2, 16, 0);
    EXPECT_EQ(module->UsesOutputPlug & AppliesEqualiser, AppliesEqualiser);

    slave->UsesOutputPlug &= ~AppliesEqualiser;
    module->Pause();
    EXPECT_EQ(module->UsesOutputPlug & AppliesEqualiser, AppliesEqualiser) << "Pause copies nothing";
    module->GetOutputTime();
    EXPECT_EQ(module->UsesOutputPlug & AppliesEqualiser, 0);
}

} // namespace
