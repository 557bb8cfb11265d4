// morvix-play.exe, run as a user runs it, on the built plug-ins: the tone
// plug-in in both forms, directly and through a copy of the relay, the
// test slaves that hang, crash or are refused.  Each case starts the tool
// as a child process and reads the lines it printed and the files it
// wrote.
#include "MorvixPlayTool.h"
#include "PlayerWindow.h"
#include "TempFolder.h"
#include "ToneSignal.h"
#include "ToneTrack.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <wincrypt.h>

#include <string>
#include <vector>

namespace {

// The tone's interleaved samples from one frame to another.
std::vector<short> ToneSamples(int frequency, int firstFrame, int endFrame)
{
    std::vector<short> samples;
    for (int frame = firstFrame; frame < endFrame; frame++) {
        for (int channel = 0; channel < ToneChannels; channel++)
            samples.push_back(ToneSample(frequency, frame, channel));
    }
    return samples;
}

std::vector<short> WavSamplesAt(const std::string &path)
{
    testhost::WavFile wav;
    if (!testhost::ReadWavFile(path, &wav))
        return {};
    return testhost::WavSamples(wav);
}

// The SHA-256 of the bytes, in lower-case hex, as the system's own
// cryptography computes it.
std::string SystemSha256(const std::vector<unsigned char> &bytes)
{
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    std::string hex;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return "<no provider>";
    if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
        CryptHashData(hash, bytes.data(), static_cast<DWORD>(bytes.size()), 0)) {
        BYTE digest[32];
        DWORD size = sizeof digest;
        if (CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
            char text[3];
            for (DWORD i = 0; i < size; i++) {
                snprintf(text, sizeof text, "%02x", digest[i]);
                hex += text;
            }
        }
    }
    if (hash)
        CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return hex;
}

int FramesAt(int ms)
{
    return static_cast<int>(static_cast<long long>(ms) * ToneSampleRate / 1000);
}

const char Track300[] = "C:\\Music\\440hz_300ms.tone";
const int BlockFrames = 576;   // the tone plug-in's block

// The tone plug-in's blocks up to the one that reaches the time.
int BlocksToReach(int ms)
{
    return (FramesAt(ms) + BlockFrames - 1) / BlockFrames;
}

// The four ways of playing the tone: its two forms, each directly and
// through the relay.
struct ToneWay {
    const char *name;
    const char *binary;
    bool throughRelay;
};

const ToneWay AllToneWays[] = {
    { "PlainDirect", "in_tone.dll", false },
    { "UnicodeDirect", "in_tone_unicode.dll", false },
    { "PlainThroughTheRelay", "in_tone.dll", true },
    { "UnicodeThroughTheRelay", "in_tone_unicode.dll", true },
};

std::string PluginFor(const ToolFolder &folder, const ToneWay &way)
{
    return way.throughRelay ? Quoted(folder.RelayCopy("in_tone.dll", way.binary)) : Built(way.binary);
}

void PrintTo(const ToneWay &way, std::ostream *out)
{
    *out << way.name;
}

class ToneWays : public ::testing::TestWithParam<ToneWay> {};

} // namespace

// Played to its end, each way gives the tone itself, sample for sample,
// and the same SHA-256; the extended read gives the same PCM.
TEST_P(ToneWays, PlayAndDecodeGiveTheToneAndOneHash)
{
    ToolFolder folder;
    std::string plugin = PluginFor(folder, GetParam());
    ToolRun played = folder.Run("play --wav " + Quoted(folder.File("played-%n.wav")) + " " + plugin + " " +
                                Quoted(Track300));
    ASSERT_EQ(played.exitCode, 0u) << played.errors;
    ASSERT_EQ(played.lines.size(), 1u);
    const std::string &line = played.lines[0];
    EXPECT_EQ(ValueOf(line, "result"), "ended");
    EXPECT_EQ(ValueOf(line, "play"), "0");
    EXPECT_EQ(ValueOf(line, "title"), "Tone 440 Hz, 300 ms");
    EXPECT_EQ(ValueOf(line, "length_ms"), "300");
    EXPECT_EQ(ValueOf(line, "bytes"), std::to_string(FramesAt(300) * ToneFrameBytes));
    EXPECT_EQ(ValueOf(line, "blocks"), std::to_string(BlocksToReach(300)));
    EXPECT_EQ(ValueOf(line, "end_ms"), "300");
    EXPECT_EQ(WavSamplesAt(folder.File("played-1.wav")), ToneSamples(440, 0, FramesAt(300)));
    testhost::WavFile wav;
    ASSERT_TRUE(testhost::ReadWavFile(folder.File("played-1.wav"), &wav));
    EXPECT_EQ(ValueOf(line, "sha256"), SystemSha256(wav.data)) << "the SHA-256 of the PCM written";

    ToolRun decoded = folder.Run("decode --threads 3 " + plugin + " " + Quoted(Track300));
    ASSERT_EQ(decoded.exitCode, 0u) << decoded.errors;
    ASSERT_EQ(decoded.lines.size(), 1u);
    EXPECT_EQ(ValueOf(decoded.lines[0], "result"), "decoded");
    EXPECT_EQ(ValueOf(decoded.lines[0], "same"), "yes");
    EXPECT_EQ(ValueOf(decoded.lines[0], "sha256"), ValueOf(line, "sha256"));
    // One hash for every way: the plain form's, played directly.
    ToolRun plain = folder.Run("play " + Built("in_tone.dll") + " " + Quoted(Track300));
    ASSERT_EQ(plain.lines.size(), 1u);
    EXPECT_EQ(ValueOf(line, "sha256"), ValueOf(plain.lines[0], "sha256"));
}

// What the player's playlist asks: the title and length from GetFileInfo
// and the extended file info in the form the plug-in exports.
TEST_P(ToneWays, InfoGivesTheFileInfoOfTheForm)
{
    ToolFolder folder;
    ToolRun run = folder.Run("info " + PluginFor(folder, GetParam()) + " " + Quoted(Track300) +
                             " " + Quoted("C:\\Music\\not a tone.mp3"));
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(3)) << "the second file is refused";
    ASSERT_EQ(run.lines.size(), 2u);
    const std::string &line = run.lines[0];
    std::string form = std::string(GetParam().binary) == "in_tone.dll" ? "a." : "w.";
    std::string other = form == "a." ? "w." : "a.";
    EXPECT_EQ(ValueOf(line, "result"), "answered");
    EXPECT_EQ(ValueOf(line, "title"), "Tone 440 Hz, 300 ms");
    EXPECT_EQ(ValueOf(line, "length_ms"), "300");
    EXPECT_EQ(ValueOf(line, form + "length"), "300");
    EXPECT_EQ(ValueOf(line, form + "title"), "Tone 440 Hz, 300 ms");
    EXPECT_EQ(ValueOf(line, form + "samplerate"), "44100");
    EXPECT_EQ(ValueOf(line, form + "artist"), "<none>") << "a field the plug-in does not handle";
    EXPECT_EQ(ValueOf(line, other + "length"), "<none>") << "a form the plug-in does not export";
    EXPECT_EQ(ValueOf(run.lines[1], "result"), "refused");

    ToolRun asked = folder.Run("info --fields title " + PluginFor(folder, GetParam()) + " " + Quoted(Track300));
    ASSERT_EQ(asked.lines.size(), 1u);
    EXPECT_EQ(ValueOf(asked.lines[0], form + "title"), "Tone 440 Hz, 300 ms");
    EXPECT_EQ(ValueOf(asked.lines[0], form + "length"), "<none>");
}

INSTANTIATE_TEST_SUITE_P(MorvixPlay, ToneWays, ::testing::ValuesIn(AllToneWays),
                         [](const ::testing::TestParamInfo<ToneWay> &info) { return info.param.name; });

// A seek: the blocks up to the one that passes the seek's time, then the
// track from the time sought.  The output holds the decoder there until
// the player has sought, so the cut is the same every run.
TEST(MorvixPlay, SeekCutsTheTrackAtTheBlockThatPassesItsTime)
{
    ToolFolder folder;
    ToolRun run = folder.Run("play --seek 100@200 --wav " + Quoted(folder.File("sought.wav")) + " " +
                             Built("in_tone.dll") + " " + Quoted(Track300));
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(ValueOf(run.lines[0], "result"), "ended");
    EXPECT_EQ(ValueOf(run.lines[0], "seeks"), "1");
    int blocksBefore = BlocksToReach(200);
    std::vector<short> expected = ToneSamples(440, 0, blocksBefore * BlockFrames);
    std::vector<short> after = ToneSamples(440, FramesAt(100), FramesAt(300));
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(WavSamplesAt(folder.File("sought.wav")), expected);
}

// A mid-track Stop ends the track where it stands and counts as held; a
// pause leaves the audio as it was.
TEST(MorvixPlay, StopAtEndsTheTrackAndPauseKeepsTheAudio)
{
    ToolFolder folder;
    std::string relay = Quoted(folder.RelayCopy("in_tone.dll", "in_tone_unicode.dll"));
    ToolRun stopped = folder.Run("play --stop-at 150 " + relay + " " + Quoted(Track300));
    ASSERT_EQ(stopped.exitCode, 0u) << stopped.errors;
    ASSERT_EQ(stopped.lines.size(), 1u);
    EXPECT_EQ(ValueOf(stopped.lines[0], "result"), "stopped");
    int blocks = BlocksToReach(150);
    EXPECT_EQ(ValueOf(stopped.lines[0], "blocks"), std::to_string(blocks));
    EXPECT_EQ(ValueOf(stopped.lines[0], "bytes"), std::to_string(blocks * BlockFrames * ToneFrameBytes));

    ToolRun plain = folder.Run("play " + relay + " " + Quoted(Track300));
    ToolRun paused = folder.Run("play --pause 300@100 --volume 77 --pan -20 " + relay + " " + Quoted(Track300));
    ASSERT_EQ(paused.exitCode, 0u) << paused.errors;
    ASSERT_EQ(paused.lines.size(), 1u);
    ASSERT_EQ(plain.lines.size(), 1u);
    EXPECT_EQ(ValueOf(paused.lines[0], "pauses"), "1");
    EXPECT_EQ(ValueOf(paused.lines[0], "volume"), "77");
    EXPECT_EQ(ValueOf(paused.lines[0], "pan"), "-20");
    EXPECT_EQ(ValueOf(paused.lines[0], "sha256"), ValueOf(plain.lines[0], "sha256"));
    EXPECT_GE(paused.ms, 300u) << "the pause lasts its time";
}

// At the audio's pace the track takes its length and gives the same PCM.
TEST(MorvixPlay, RealTimePlaysAtTheAudiosPace)
{
    ToolFolder folder;
    ToolRun fast = folder.Run("play " + Built("in_tone.dll") + " " + Quoted("C:\\440hz_600ms.tone"));
    ToolRun run = folder.Run("play --realtime --json " + Built("in_tone.dll") + " " + Quoted("C:\\440hz_600ms.tone"));
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    ASSERT_EQ(run.lines.size(), 1u);
    ASSERT_EQ(fast.lines.size(), 1u);
    EXPECT_NE(run.lines[0].find("\"result\":\"ended\""), std::string::npos) << run.lines[0];
    EXPECT_NE(run.lines[0].find("\"sha256\":\"" + ValueOf(fast.lines[0], "sha256") + "\""), std::string::npos)
        << run.lines[0];
    EXPECT_GE(run.ms, 600u);
}

// The extended read from a time: the track from there, as _setTime says.
TEST(MorvixPlay, DecodeFromATimeStartsThere)
{
    ToolFolder folder;
    ToolRun run = folder.Run("decode --from 100 --wav " + Quoted(folder.File("from.wav")) + " " +
                             Built("in_tone_unicode.dll") + " " + Quoted(Track300));
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(ValueOf(run.lines[0], "open"), "openW");
    EXPECT_EQ(ValueOf(run.lines[0], "set_time"), "1");
    EXPECT_EQ(WavSamplesAt(folder.File("from.wav")), ToneSamples(440, FramesAt(100), FramesAt(300)));

    ToolRun noSeek = folder.Run("decode --from 100 " + Built("slave_noseek.dll") + " " + Quoted("C:\\x.SCR"));
    EXPECT_EQ(noSeek.exitCode, static_cast<DWORD>(3)) << "a reader without _setTime cannot start later";
}

// The loop plays the list again; %n numbers the WAV files.
TEST(MorvixPlay, LoopPlaysTheListAgainWithNumberedFiles)
{
    ToolFolder folder;
    ToolRun run = folder.Run("play --loop 2 --wav " + Quoted(folder.File("t%n.wav")) + " " + Built("in_tone.dll") +
                             " " + Quoted("C:\\440hz_50ms.tone") + " " + Quoted("C:\\880hz_60ms.tone"));
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    ASSERT_EQ(run.lines.size(), 4u);
    for (int track = 1; track <= 4; track++)
        EXPECT_EQ(ValueOf(run.lines[track - 1], "track"), std::to_string(track));
    EXPECT_EQ(WavSamplesAt(folder.File("t4.wav")), ToneSamples(880, 0, FramesAt(60)));
    EXPECT_EQ(ValueOf(run.lines[0], "sha256"), ValueOf(run.lines[2], "sha256"));
}

// --expect-sha256: the build fails when the audio changes, with a code of
// its own.
TEST(MorvixPlay, AnExpectedHashThatDiffersGivesItsOwnCode)
{
    ToolFolder folder;
    std::string plugin = Built("in_tone.dll");
    ToolRun first = folder.Run("play " + plugin + " " + Quoted(Track300));
    ASSERT_EQ(first.lines.size(), 1u);
    std::string hash = ValueOf(first.lines[0], "sha256");
    EXPECT_EQ(folder.Run("play --expect-sha256 " + hash + " " + plugin + " " + Quoted(Track300)).exitCode, 0u);
    std::string other(64, '0');
    ToolRun differs = folder.Run("play --expect-sha256 " + other + " " + plugin + " " + Quoted(Track300));
    EXPECT_EQ(differs.exitCode, static_cast<DWORD>(6));
    ASSERT_EQ(differs.lines.size(), 1u);
    EXPECT_EQ(ValueOf(differs.lines[0], "result"), "differs");
}

// The README's CI step on the project's own plug-in: its audio is the
// stored one, in both forms, played and decoded, directly and through
// the relay.  A change to the tone's samples fails here first.
TEST(MorvixPlay, TheTonePluginsAudioIsTheStoredOne)
{
    const std::string stored = "aec1f3f88f26f3101ef04ab63fff965f6229de6611752b996f8da1199e342e2b";
    ToolFolder folder;
    std::string relay = Quoted(folder.RelayCopy("in_tone.dll", "in_tone_unicode.dll"));
    for (std::string command : { "play", "decode" }) {
        for (std::string plugin : { Built("in_tone.dll"), Built("in_tone_unicode.dll"), relay }) {
            ToolRun run = folder.Run(command + " --expect-sha256 " + stored + " " + plugin + " " + Quoted(Track300));
            EXPECT_EQ(run.exitCode, 0u) << command << " " << plugin << run.errors;
        }
    }
}

// A slave whose Play never returns: the watchdog stops the player after
// the timeout and names the call, directly and through the relay; and one
// whose Play returns but never plays.
TEST(MorvixPlay, AHangInPlayEndsWithTheHangCodeAndTheCall)
{
    ToolFolder folder;
    for (std::string plugin : { Built("slave_hangs.dll"), Quoted(folder.RelayCopy("in_hangs.dll", "slave_hangs.dll")) }) {
        ToolRun run = folder.Run("play --timeout 2 " + plugin + " " + Quoted("C:\\stuck.SCR"), 30000);
        EXPECT_EQ(run.exitCode, static_cast<DWORD>(4)) << plugin << run.errors;
        ASSERT_EQ(run.lines.size(), 1u) << plugin;
        EXPECT_EQ(ValueOf(run.lines[0], "result"), "hang");
        EXPECT_EQ(ValueOf(run.lines[0], "call"), "Input::Play");
        EXPECT_EQ(ValueOf(run.lines[0], "file"), "C:\\stuck.SCR");
        EXPECT_LT(run.ms, 20000u);
    }
    // Play returns, but no audio comes and no end: the player asking the
    // time all along is no progress.
    ToolRun silent = folder.Run("play --timeout 2 " + Built("slave_script.dll") + " " + Quoted("C:\\silent.SCR"),
                                30000);
    EXPECT_EQ(silent.exitCode, static_cast<DWORD>(4)) << silent.errors;
    ASSERT_EQ(silent.lines.size(), 1u);
    EXPECT_EQ(ValueOf(silent.lines[0], "result"), "hang");
    EXPECT_LT(silent.ms, 20000u);
}

// The relay without its slave says so in a message box, which nobody
// answers in a build: the tool answers it at once and reports a refused
// module, the box's text in the line.
TEST(MorvixPlay, AMessageBoxAtTheEntryIsARefusedModule)
{
    ToolFolder folder;
    std::string relay = folder.File("in_lonely.dll");
    CopyFileW(testhost::WideFromUtf8(testhost::ProgramFolder() + "in_morvix.dll").c_str(),
              testhost::WideFromUtf8(relay).c_str(), FALSE);
    ToolRun run = folder.Run("play --timeout 30 " + Quoted(relay) + " " + Quoted(Track300), 30000);
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(2)) << run.errors;
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(ValueOf(run.lines[0], "result"), "refused");
    EXPECT_EQ(ValueOf(run.lines[0], "call"), "winampGetInModule2");
    EXPECT_EQ(ValueOf(run.lines[0], "dialog").compare(0, 19, "Slave plugin error:"), 0) << run.lines[0];
    EXPECT_NE(ValueOf(run.lines[0], "dialog").find("slave_in_lonely.dll"), std::string::npos) << run.lines[0];
    // The box is answered within 50 ms; the rest is the two processes'
    // start under Wine on a loaded machine.
    EXPECT_LT(run.ms, 5000u) << "not the whole --timeout";
}

// A fault in the plug-in, on the player's thread inside Play or on the
// plug-in's decoding thread: the crash code and the fault as the relay's
// fault lines name it.
TEST(MorvixPlay, ACrashEndsWithTheCrashCodeAndTheFault)
{
    ToolFolder folder;
    struct Case {
        std::string plugin;
        std::string module;
        const char *track;
    };
    const Case cases[] = {
        { Built("slave_crash.dll"), "slave_crash.dll", "C:\\x.CRASH" },
        { Built("slave_crash.dll"), "slave_crash.dll", "C:\\thread.CRASH" },
        { Quoted(folder.RelayCopy("in_crash.dll", "slave_crash.dll")), "slave_in_crash.dll", "C:\\x.CRASH" },
    };
    for (const Case &c : cases) {
        ToolRun run = folder.Run("play --timeout 20 " + c.plugin + " " + Quoted(c.track), 30000);
        EXPECT_EQ(run.exitCode, static_cast<DWORD>(5)) << c.plugin << " " << c.track << run.errors;
        ASSERT_EQ(run.lines.size(), 1u) << c.plugin;
        const std::string &line = run.lines[0];
        EXPECT_EQ(ValueOf(line, "result"), "crash");
        EXPECT_EQ(ValueOf(line, "code"), "0xC0000005");
        EXPECT_EQ(ValueOf(line, "module"), c.module);
        std::string fault = "exception 0xC0000005 (access violation) at " + c.module + "+" + ValueOf(line, "offset");
        EXPECT_EQ(ValueOf(line, "fault").compare(0, fault.size(), fault), 0) << line;
        if (std::string(c.track).find("thread") == std::string::npos) {
            EXPECT_EQ(ValueOf(line, "call"), "Input::Play");
        }
    }
}

// Modules the player would not take, and one whose Init fails.
TEST(MorvixPlay, AModuleThePlayerWouldRefuseGivesTheRefusedCode)
{
    ToolFolder folder;
    for (const char *binary : { "slave_versionFF.dll", "slave_noentry.dll", "slave_nullmodule.dll",
                                "slave_initfails.dll", "no_such_plugin.dll" }) {
        ToolRun run = folder.Run("play " + Built(binary) + " " + Quoted(Track300));
        EXPECT_EQ(run.exitCode, static_cast<DWORD>(2)) << binary;
        ASSERT_EQ(run.lines.size(), 1u) << binary;
        EXPECT_EQ(ValueOf(run.lines[0], "result"), "refused");
    }
    ToolRun relayed = folder.Run("play " + Quoted(folder.RelayCopy("in_ff.dll", "slave_versionFF.dll")) + " " +
                                 Quoted(Track300));
    EXPECT_EQ(relayed.exitCode, static_cast<DWORD>(2)) << "the relay refuses the slave, so the player gets none";
    EXPECT_EQ(folder.Run("play").exitCode, 1u) << "a command line without a plug-in";
}

// Every version the player takes loads, starts (an Init with a result
// answers 0) and answers in its form; the version's bits are read as the
// player reads them.
TEST(MorvixPlay, TakesEveryVersionThePlayerTakes)
{
    ToolFolder folder;
    struct Form {
        const char *binary;
        const char *version;
        const char *unicode;
        const char *initResult;
    };
    const Form forms[] = {
        { "slave_script.dll", "0x00000100", "no", "no" },
        { "slave_form_0F000100.dll", "0x0F000100", "yes", "no" },
        { "slave_form_F0000100.dll", "0xF0000100", "no", "yes" },
        { "slave_form_FF000100.dll", "0xFF000100", "yes", "yes" },
        { "slave_form_00000101.dll", "0x00000101", "no", "no" },
        { "slave_form_0F000101.dll", "0x0F000101", "yes", "no" },
        { "slave_form_F0000101.dll", "0xF0000101", "no", "yes" },
        { "slave_form_FF000101.dll", "0xFF000101", "yes", "yes" },
    };
    for (const Form &form : forms) {
        ToolRun exports = folder.Run("exports " + Built(form.binary));
        ASSERT_EQ(exports.exitCode, 0u) << form.binary << exports.errors;
        ASSERT_EQ(exports.lines.size(), 1u) << form.binary;
        EXPECT_EQ(ValueOf(exports.lines[0], "version"), form.version);
        EXPECT_EQ(ValueOf(exports.lines[0], "unicode"), form.unicode) << form.binary;
        EXPECT_EQ(ValueOf(exports.lines[0], "init_result"), form.initResult) << form.binary;
        EXPECT_EQ(ValueOf(exports.lines[0], "description"), "Morvix test slave") << form.binary;
        ToolRun info = folder.Run("info --timeout 10 " + Built(form.binary) + " " + Quoted("C:\\a.SCR"));
        EXPECT_EQ(info.exitCode, 0u) << form.binary << info.errors;
    }
}

// The exports the player finds after the entry: the relay shows exactly
// the slave's.
TEST(MorvixPlay, ExportsListTheModuleAndTheFurtherExports)
{
    ToolFolder folder;
    ToolRun direct = folder.Run("exports " + Built("in_tone_unicode.dll"));
    ToolRun relayed = folder.Run("exports " + Quoted(folder.RelayCopy("in_tone.dll", "in_tone_unicode.dll")));
    ASSERT_EQ(direct.exitCode, 0u) << direct.errors;
    ASSERT_EQ(direct.lines.size(), 1u);
    ASSERT_EQ(relayed.lines.size(), 1u);
    const std::string &line = direct.lines[0];
    EXPECT_EQ(ValueOf(line, "version"), "0x0F000100");
    EXPECT_EQ(ValueOf(line, "unicode"), "yes");
    EXPECT_EQ(ValueOf(line, "description"), "Morvix sample tone player");
    EXPECT_EQ(ValueOf(line, "extensions"), "tone: Generated tones (*.tone)");
    EXPECT_EQ(ValueOf(line, "exports"),
              "winampGetExtendedFileInfoW,winampGetExtendedRead_openW,winampGetExtendedRead_getData,"
              "winampGetExtendedRead_setTime,winampGetExtendedRead_close");
    EXPECT_EQ(ValueOf(relayed.lines[0], "exports"), ValueOf(line, "exports"));
    EXPECT_EQ(ValueOf(relayed.lines[0], "version"), ValueOf(line, "version"));
}

// Names in Greek and Japanese, for the track, the WAV file and the relay's
// folder, pass whole from the command line to the plug-in and back into
// the tool's lines (UTF-8 in a file).
TEST(MorvixPlay, NamesInGreekAndJapanesePassWhole)
{
    ToolFolder folder;
    // "Μουσική" and "音楽", in universal character names.
    const std::string greek = testhost::Utf8FromWide(L"\u039C\u03BF\u03C5\u03C3\u03B9\u03BA\u03AE");
    const std::string japanese = testhost::Utf8FromWide(L"\u97F3\u697D");
    std::string pluginFolder = folder.File(greek + " " + japanese);
    ASSERT_TRUE(CreateDirectoryW(testhost::WideFromUtf8(pluginFolder).c_str(), nullptr));
    std::string relay = pluginFolder + "\\in_tone.dll";
    CopyFileW(testhost::WideFromUtf8(testhost::ProgramFolder() + "in_morvix.dll").c_str(),
              testhost::WideFromUtf8(relay).c_str(), FALSE);
    CopyFileW(testhost::WideFromUtf8(testhost::ProgramFolder() + "in_tone_unicode.dll").c_str(),
              testhost::WideFromUtf8(pluginFolder + "\\slave_in_tone.dll").c_str(), FALSE);
    std::string track = "C:\\" + greek + "\\" + japanese + "\\440hz_100ms.tone";
    std::string wav = folder.File(japanese + ".wav");
    for (std::string plugin : { Built("in_tone_unicode.dll"), Quoted(relay) }) {
        ToolRun run = folder.Run("play --wav " + Quoted(wav) + " " + plugin + " " + Quoted(track));
        ASSERT_EQ(run.exitCode, 0u) << plugin << run.errors;
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_EQ(ValueOf(run.lines[0], "file"), track);
        EXPECT_EQ(ValueOf(run.lines[0], "wav"), wav);
        EXPECT_EQ(WavSamplesAt(wav), ToneSamples(440, 0, FramesAt(100))) << plugin;
        ToolRun info = folder.Run("info " + plugin + " " + Quoted(track));
        ASSERT_EQ(info.lines.size(), 1u);
        EXPECT_EQ(ValueOf(info.lines[0], "file"), track);
        EXPECT_EQ(ValueOf(info.lines[0], "w.title"), "Tone 440 Hz, 100 ms");
    }
}
