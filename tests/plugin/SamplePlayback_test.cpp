// The sample tone plug-in played straight by the host, without the relay:
// it must behave as a real input plug-in does, since the relay is proved
// with it.  It takes tone names, describes them, and plays them through
// the player's output plug-in block by block, with the DSP and the
// visualisation in between, from a decoding thread of its own.
#include "PluginHost.h"
#include "MessagePump.h"
#include "SamplePlayer.h"
#include "ToneSignal.h"
#include "ToneTrack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testhost::CallNames;
using testhost::CallsNamed;
using testhost::CallsOffThread;
using testhost::CallsOnThread;
using testhost::PlayerCall;
using testhost::PluginHost;

namespace {

// Upper limit for each single wait, in milliseconds, so that a stuck decoding thread fails the
// test instead of hanging it.
const DWORD PatienceMs = 60000;

// A block of 576 stereo 16-bit frames.
const int BlockBytes = 576 * 4;

char gShortTrack[] = "C:\\Music\\440hz_100ms.tone";   // 4410 frames: 7 whole blocks and 378 frames
// Long enough that the decoder is still in mid-track when a test pauses, seeks or stops.
char gLongTrack[] = "C:\\Music\\440hz_60000ms.tone";

// What the output must hold for frames [first, first + frames) of a
// 440 Hz tone, after the player's DSP halved it.
std::vector<short> HalvedTone(int first, int frames)
{
    std::vector<short> samples;
    for (int frame = first; frame < first + frames; frame++) {
        // Samples are interleaved frame by frame, so the result holds frames * ToneChannels
        // values, in the order in which the WAV file stores them.
        for (int channel = 0; channel < ToneChannels; channel++)
            samples.push_back(sampleplayer::HalvedSample(ToneSample(440, frame, channel)));
    }
    return samples;
}

std::vector<short> Slice(const std::vector<short> &samples, size_t from, size_t count)
{
    // A range past the end gives an empty or shortened result, so a file that is too short fails
    // the comparison instead of being read out of bounds.
    if (from >= samples.size())
        return {};
    size_t end = from + count < samples.size() ? from + count : samples.size();
    return std::vector<short>(samples.begin() + from, samples.begin() + end);
}

// The host with the tone plug-in loaded as itself, the sample player's
// callbacks and WAV writer in the player's slots, and Init called.
class TonePlayback : public ::testing::Test {
protected:
    // The steps depend on each other: the WAV path needs the host's folder, and Init needs the
    // loaded module. If an assertion fails here, GoogleTest skips the test body but still runs
    // TearDown, which is why TearDown checks module for null.
    void SetUp() override
    {
        ASSERT_TRUE(host.SetupError().empty()) << host.SetupError();
        wavPath = host.Folder() + "played.wav";
        module = sampleplayer::LoadWithSamplePlayer(host, wavPath);
        ASSERT_NE(module, nullptr) << "in_tone.dll's winampGetInModule2 returned null";
        module->Init();
    }

    // A test that stopped half-way must not leave the decoding thread
    // held, or running while the host unloads the plug-in.
    void TearDown() override
    {
        testhost::HoldAtWrite(0);
        testhost::ReleaseHeldWrite();
        if (module)
            module->Stop();
    }

    // Plays the track to its end, pumping, and stops.
    void PlayToTheEnd(char *track)
    {
        ASSERT_EQ(module->Play(track), 0);
        ASSERT_TRUE(testhost::PumpUntilSignalled(testhost::PlayerOutputEndedEvent(), PatienceMs))
            << "the plug-in never asked whether the output still plays";
        module->Stop();
    }

    void WaitForHeldWrite()
    {
        ASSERT_EQ(WaitForSingleObject(testhost::WriteHeldEvent(), PatienceMs), WAIT_OBJECT_0)
            << "the decoding thread did not reach the held write";
    }

    // Declared first and so destroyed last among the members; module points into the plug-in that
    // this host has loaded and must not be used after it.
    PluginHost host{ "in_tone.dll", "", "in_tone.dll" };
    In_Module *module = nullptr;
    std::string wavPath;
    // Taken on the thread that runs the test; the tests use it to tell the player's calls from the
    // decoder's.
    const DWORD mainThread = GetCurrentThreadId();
};

} // namespace

TEST_F(TonePlayback, TakesToneNamesOnly)
{
    // These cover upper case, both kinds of slash, and the highest frequency taken, 20000 Hz.
    char names[][64] = { "440hz_300ms.tone", "C:\\Music\\1000HZ_20MS.TONE", "D:/tones/20000hz_1ms.tone" };
    for (char *name : names)
        EXPECT_EQ(module->IsOurFile(name), 1) << name;
    // Each name breaks one thing: the extension, the missing numbers, a zero length, a frequency
    // one above the limit, a further extension, the missing underscore, and an empty name.
    char others[][64] = { "C:\\Music\\song.mp3", "C:\\Music\\tone.tone", "440hz_0ms.tone",
                          "20001hz_10ms.tone", "440hz_300ms.tone.mp3", "440hz300ms.tone", "" };
    for (char *name : others)
        EXPECT_EQ(module->IsOurFile(name), 0) << name;
    EXPECT_STREQ(module->FileExtensions, "tone");
    EXPECT_EQ(module->version, 0x100);
}

TEST_F(TonePlayback, DescribesATrackByItsNameAndThePlayingTrackWithoutOne)
{
    char title[512] = "";
    int length = 0;
    char file[] = "C:\\Music\\523hz_2500ms.tone";
    module->GetFileInfo(file, title, &length);
    EXPECT_STREQ(title, "Tone 523 Hz, 2500 ms");
    EXPECT_EQ(length, 2500);

    char notATone[] = "C:\\Music\\song.mp3";
    module->GetFileInfo(notATone, title, &length);
    // A name that is no tone gives the length -1; the title is not checked in that case.
    EXPECT_EQ(length, -1);

    // A track must be playing before the null and the empty name are tried, since both stand for
    // the playing track.
    ASSERT_EQ(module->Play(gShortTrack), 0);
    module->GetFileInfo(nullptr, title, &length);
    EXPECT_STREQ(title, "Tone 440 Hz, 100 ms");
    EXPECT_EQ(length, 100);
    char empty[] = "";
    // Cleared so that the 100 expected below must come from this call and not from the one before.
    length = 0;
    module->GetFileInfo(empty, title, &length);
    EXPECT_EQ(length, 100);
    EXPECT_EQ(module->GetLength(), 100);
    module->Stop();
    EXPECT_EQ(module->Play(notATone), -1) << "a name that is no tone does not play";
}

TEST_F(TonePlayback, WritesTheWholeToneAsTheDspLeftIt)
{
    PlayToTheEnd(gShortTrack);

    testhost::WavFile wav;
    ASSERT_TRUE(testhost::ReadWavFile(wavPath, &wav));
    EXPECT_EQ(wav.sampleRate, 44100);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.bitsPerSample, 16);
    std::vector<short> samples = testhost::WavSamples(wav);
    ASSERT_EQ(samples.size(), 4410u * 2);
    EXPECT_EQ(samples, HalvedTone(0, 4410));

    std::vector<PlayerCall> calls = testhost::Fakes().Calls();
    std::vector<PlayerCall> decoder = CallsOffThread(calls, mainThread);
    ASSERT_FALSE(decoder.empty());
    EXPECT_EQ(CallsOnThread(decoder, decoder[0].threadId).size(), decoder.size())
        << "one decoding thread makes every call that the main thread does not";

    std::vector<PlayerCall> writes = CallsNamed(decoder, "Output::Write");
    ASSERT_EQ(writes.size(), 8u);
    for (size_t i = 0; i < 7; i++)
        EXPECT_EQ(writes[i].numbers, std::vector<int>{ BlockBytes }) << "write " << i;
    EXPECT_EQ(writes[7].numbers, std::vector<int>{ 378 * 4 });

    // Each block: room, DSP asked, time, visualisation, DSP, write.
    std::vector<std::string> block = { "Core::dsp_isactive", "Output::CanWrite",
                                       "Output::GetWrittenTime", "Core::SAAddPCMData",
                                       "Core::VSAAddPCMData", "Core::dsp_dosamples",
                                       "Output::Write" };
    std::vector<std::string> expected;
    for (int i = 0; i < 8; i++)
        expected.insert(expected.end(), block.begin(), block.end());
    expected.push_back("Output::IsPlaying");
    EXPECT_EQ(CallNames(decoder), expected);

    std::vector<PlayerCall> visual = CallsNamed(decoder, "Core::SAAddPCMData");
    ASSERT_EQ(visual.size(), 8u);
    for (int i = 0; i < 8; i++) {
        int writtenMs = i * BlockBytes * 1000 / (44100 * 4);
        EXPECT_EQ(visual[i].numbers, (std::vector<int>{ 2, 16, writtenMs })) << "block " << i;
    }
    std::vector<PlayerCall> dsp = CallsNamed(decoder, "Core::dsp_dosamples");
    ASSERT_EQ(dsp.size(), 8u);
    EXPECT_EQ(dsp[0].numbers, (std::vector<int>{ 576, 16, 2, 44100 }));
    EXPECT_EQ(dsp[7].numbers, (std::vector<int>{ 378, 16, 2, 44100 }));

    std::vector<PlayerCall> main = CallsOnThread(calls, mainThread);
    EXPECT_EQ(CallNames(main), (std::vector<std::string>{ "Output::Open", "Core::SAVSAInit",
                                                      "Core::VSASetInfo", "Core::SetInfo",
                                                      "Output::SetVolume", "Output::Close",
                                                      "Core::SAVSADeInit" }));
    ASSERT_EQ(main.size(), 7u);
    EXPECT_EQ(main[0].numbers, (std::vector<int>{ 44100, 2, 16, -1, -1 }));
    EXPECT_EQ(main[1].numbers, (std::vector<int>{ 0, 44100 })) << "the output's latency, then the rate";
    EXPECT_EQ(main[2].numbers, (std::vector<int>{ 44100, 2 }));
    EXPECT_EQ(main[3].numbers, (std::vector<int>{ 1411, 44, 1, 1 }));
    EXPECT_EQ(main[4].numbers, std::vector<int>{ -666 }) << "the player's current volume";
}

TEST_F(TonePlayback, PauseVolumePanAndTimeGoToTheOutput)
{
    // The decoder waits inside its third write: two blocks are written.
    testhost::HoldAtWrite(3);
    ASSERT_EQ(module->Play(gLongTrack), 0);
    WaitForHeldWrite();
    size_t before = CallsOnThread(testhost::Fakes().Calls(), mainThread).size();

    EXPECT_EQ(module->IsPaused(), 0);
    module->Pause();
    EXPECT_EQ(module->IsPaused(), 1);
    module->UnPause();
    EXPECT_EQ(module->IsPaused(), 0);
    module->SetVolume(123);
    module->SetPan(-40);
    EXPECT_EQ(module->GetLength(), 60000);
    EXPECT_EQ(module->GetOutputTime(), 2 * BlockBytes * 1000 / (44100 * 4));

    std::vector<PlayerCall> main = CallsOnThread(testhost::Fakes().Calls(), mainThread);
    ASSERT_EQ(main.size(), before + 5);
    std::vector<PlayerCall> made(main.begin() + before, main.end());
    EXPECT_EQ(CallNames(made), (std::vector<std::string>{ "Output::Pause", "Output::Pause",
                                                      "Output::SetVolume", "Output::SetPan",
                                                      "Output::GetOutputTime" }));
    EXPECT_EQ(made[0].numbers, std::vector<int>{ 1 });
    EXPECT_EQ(made[1].numbers, std::vector<int>{ 0 });
    EXPECT_EQ(made[2].numbers, std::vector<int>{ 123 });
    EXPECT_EQ(made[3].numbers, std::vector<int>{ -40 });

    testhost::ReleaseHeldWrite();
    module->Stop();
}

TEST_F(TonePlayback, SeekFlushesTheOutputAndGoesOnFromTheNewTime)
{
    testhost::HoldAtWrite(2);
    ASSERT_EQ(module->Play(gLongTrack), 0);
    WaitForHeldWrite();
    module->SetOutputTime(1000);
    // Let the second block go, and hold again once two blocks from the
    // new time have been handed over.
    testhost::HoldAtWrite(4);
    testhost::ReleaseHeldWrite();
    WaitForHeldWrite();

    EXPECT_EQ(module->GetOutputTime(), 1000 + BlockBytes * 1000 / (44100 * 4));
    std::vector<PlayerCall> decoder = CallsOffThread(testhost::Fakes().Calls(), mainThread);
    std::vector<PlayerCall> flushes = CallsNamed(decoder, "Output::Flush");
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0].numbers, std::vector<int>{ 1000 });
    std::vector<PlayerCall> visual = CallsNamed(decoder, "Core::SAAddPCMData");
    ASSERT_EQ(visual.size(), 4u);
    EXPECT_EQ(visual[2].numbers, (std::vector<int>{ 2, 16, 1000 }));

    testhost::ReleaseHeldWrite();
    module->Stop();

    testhost::WavFile wav;
    ASSERT_TRUE(testhost::ReadWavFile(wavPath, &wav));
    std::vector<short> samples = testhost::WavSamples(wav);
    EXPECT_EQ(Slice(samples, 0, 2 * 576 * 2), HalvedTone(0, 2 * 576));
    EXPECT_EQ(Slice(samples, 2 * 576 * 2, 2 * 576 * 2), HalvedTone(44100, 2 * 576))
        << "after the seek the tone goes on from 1000 ms";
}

TEST_F(TonePlayback, StopEndsTheDecodingThreadBeforeItClosesTheOutput)
{
    testhost::HoldAtWrite(5);
    ASSERT_EQ(module->Play(gLongTrack), 0);
    WaitForHeldWrite();
    testhost::ReleaseHeldWrite();
    module->Stop();

    std::vector<PlayerCall> calls = testhost::Fakes().Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].name, "Output::Close");
    EXPECT_EQ(calls.back().name, "Core::SAVSADeInit");
    std::vector<PlayerCall> writes = CallsNamed(calls, "Output::Write");
    EXPECT_GE(writes.size(), 5u);

    long long written = 0;
    for (const PlayerCall &write : writes)
        written += write.numbers[0];
    testhost::WavFile wav;
    ASSERT_TRUE(testhost::ReadWavFile(wavPath, &wav));
    EXPECT_EQ(static_cast<long long>(wav.data.size()), written) << "every block reached the file";
    EXPECT_EQ(testhost::WavSamples(wav), HalvedTone(0, static_cast<int>(written / 4)));

    size_t count = testhost::Fakes().Calls().size();
    module->Stop();
    EXPECT_EQ(testhost::Fakes().Calls().size(), count) << "a second Stop does nothing";
}
