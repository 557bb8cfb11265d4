// morvix-play on a slave that misbehaves as its file names say
// (testslaves/MisbehavingSlave.cpp), directly and through a copy of the
// relay: each way a plug-in fails has its own outcome, line and exit code,
// and nothing is called a success that is not one.
#include "MorvixPlayTool.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The misbehaving slave itself, and the relay with it as its slave.
std::vector<std::string> BothWays(const ToolFolder &folder)
{
    return { Built("slave_misbehaves.dll"), Quoted(folder.RelayCopy("in_bad.dll", "slave_misbehaves.dll")) };
}

long long Number(const std::string &line, const std::string &key)
{
    std::string value = ValueOf(line, key);
    return value == "<none>" ? -999999 : atoll(value.c_str());
}

} // namespace

// ExitProcess or TerminateProcess, in Play or on the decoding thread while
// the player waits between calls, with any code: a line that names it and
// exit code 7.
TEST(MorvixPlayOutcomes, APluginThatEndsTheProcessIsNamedWithItsOwnCode)
{
    ToolFolder folder;
    struct Case {
        const char *track;
        const char *code;
        const char *where;
        const char *value;
    };
    const Case cases[] = {
        { "C:\\exit-in-play-code0.BAD", "0", "call", "Input::Play" },
        { "C:\\exit-in-play-code3.BAD", "3", "call", "Input::Play" },
        { "C:\\terminate-in-play-code5.BAD", "5", "call", "Input::Play" },
        { "C:\\exit-on-thread-code0.BAD", "0", "thread", "decoder" },
        { "C:\\terminate-exit-on-thread-code4.BAD", "4", "thread", "decoder" },
    };
    for (const std::string &plugin : BothWays(folder)) {
        for (const Case &c : cases) {
            ToolRun run = folder.Run("play " + plugin + " " + Quoted(c.track));
            EXPECT_EQ(run.exitCode, 7u) << plugin << " " << c.track << run.errors;
            ASSERT_EQ(run.lines.size(), 1u) << plugin << " " << c.track;
            const std::string &line = run.lines[0];
            EXPECT_EQ(ValueOf(line, "result"), "exited") << line;
            EXPECT_EQ(ValueOf(line, "code"), c.code) << line;
            EXPECT_EQ(ValueOf(line, c.where), c.value) << line;
            EXPECT_EQ(ValueOf(line, "file"), c.track) << line;
        }
    }
    // While the player is in Play, the thread that ends the process is
    // told by the plug-in's own import of ExitProcess; behind the relay the
    // slave's imports are the relay's to see, and the call is named.
    ToolRun during = folder.Run("play " + Built("slave_misbehaves.dll") + " " + Quoted("C:\\exit-during-play.BAD"));
    EXPECT_EQ(during.exitCode, 7u) << during.errors;
    ASSERT_EQ(during.lines.size(), 1u);
    EXPECT_EQ(ValueOf(during.lines[0], "thread"), "decoder") << during.lines[0];
    ToolRun relayed = folder.Run("play " + BothWays(folder)[1] + " " + Quoted("C:\\exit-during-play.BAD"));
    EXPECT_EQ(relayed.exitCode, 7u) << relayed.errors;
    ASSERT_EQ(relayed.lines.size(), 1u);
    EXPECT_EQ(ValueOf(relayed.lines[0], "call"), "Input::Play") << relayed.lines[0];

    ToolRun json = folder.Run("play --json " + Built("slave_misbehaves.dll") + " " + Quoted("C:\\exit-in-play.BAD"));
    ASSERT_EQ(json.lines.size(), 1u);
    EXPECT_EQ(json.lines[0], "{\"track\":1,\"file\":\"C:\\\\exit-in-play.BAD\",\"result\":\"exited\",\"code\":0,"
                             "\"call\":\"Input::Play\"}");
}

// A track that opens the output again halfway: every byte the line counts
// is in the WAV file; another format is noted, and the file keeps the
// first one's.
TEST(MorvixPlayOutcomes, AReopenedOutputKeepsEveryByteInTheWav)
{
    ToolFolder folder;
    for (const std::string &plugin : BothWays(folder)) {
        for (const char *track : { "C:\\reopen-ms400.BAD", "C:\\reopen-mono-ms400.BAD" }) {
            std::string wavPath = folder.File("reopened.wav");
            ToolRun run = folder.Run("play --wav " + Quoted(wavPath) + " " + plugin + " " + Quoted(track));
            ASSERT_EQ(run.exitCode, 0u) << plugin << " " << track << run.errors;
            ASSERT_EQ(run.lines.size(), 1u);
            const std::string &line = run.lines[0];
            EXPECT_EQ(ValueOf(line, "opens"), "2") << line;
            testhost::WavFile wav;
            ASSERT_TRUE(testhost::ReadWavFile(wavPath, &wav)) << track;
            EXPECT_EQ((long long)wav.data.size(), Number(line, "bytes")) << line;
            EXPECT_EQ(Number(line, "bytes"), 31 * 2304) << "both halves";
            EXPECT_EQ(wav.sampleRate, 44100);
            EXPECT_EQ(wav.channels, 2);
            bool mono = std::string(track).find("mono") != std::string::npos;
            EXPECT_EQ(ValueOf(line, "last_sample_rate"), mono ? "22050" : "<none>") << line;
            EXPECT_EQ(ValueOf(line, "note") != "<none>", mono) << line;
        }
    }
}

// A track that never ends: played or decoded, it is an overrun (exit 4)
// once it runs --timeout seconds of audio past its stated length, or past
// --max-seconds of audio.
TEST(MorvixPlayOutcomes, AnEndlessTrackIsAnOverrun)
{
    ToolFolder folder;
    for (const std::string &plugin : BothWays(folder)) {
        ToolRun played = folder.Run("play --timeout 1 " + plugin + " " + Quoted("C:\\endless-ms300.BAD"), 30000);
        EXPECT_EQ(played.exitCode, 4u) << plugin << played.errors;
        ASSERT_EQ(played.lines.size(), 1u);
        EXPECT_EQ(ValueOf(played.lines[0], "result"), "overrun");
        EXPECT_GT(Number(played.lines[0], "audio_ms"), 1300);
        EXPECT_EQ(ValueOf(played.lines[0], "timeout_s"), "1");
    }
    ToolRun limited = folder.Run("play --max-seconds 2 " + Built("slave_misbehaves.dll") + " " +
                                 Quoted("C:\\endless-ms300.BAD"), 30000);
    EXPECT_EQ(limited.exitCode, 4u) << limited.errors;
    ASSERT_EQ(limited.lines.size(), 1u);
    EXPECT_EQ(ValueOf(limited.lines[0], "result"), "overrun");
    EXPECT_GT(Number(limited.lines[0], "audio_ms"), 2000);
    EXPECT_LT(Number(limited.lines[0], "audio_ms"), 2200);
    ToolRun decoded = folder.Run("decode --timeout 1 " + Built("slave_misbehaves.dll") + " " +
                                 Quoted("C:\\endless-ms300.BAD"), 30000);
    EXPECT_EQ(decoded.exitCode, 4u) << decoded.errors;
    ASSERT_EQ(decoded.lines.size(), 1u);
    EXPECT_EQ(ValueOf(decoded.lines[0], "result"), "overrun");
    // A track of its length is no overrun.
    ToolRun whole = folder.Run("decode --timeout 1 " + Built("slave_misbehaves.dll") + " " +
                               Quoted("C:\\ms300.BAD"));
    EXPECT_EQ(whole.exitCode, 0u) << whole.errors;
}

// The end of the track sent inside Play (not posted from a thread) ends the
// track; a decoder whose Open the output refuses (a byte rate that
// overflows) ends too; blocks written outside Open and Close are counted
// apart and kept out of the audio.
TEST(MorvixPlayOutcomes, EndsInsidePlayAbsurdOpensAndStrayWritesAreTold)
{
    ToolFolder folder;
    for (const std::string &plugin : BothWays(folder)) {
        ToolRun sent = folder.Run("play --timeout 5 " + plugin + " " + Quoted("C:\\sent-eot.BAD"), 30000);
        EXPECT_EQ(sent.exitCode, 0u) << plugin << sent.errors;
        ASSERT_EQ(sent.lines.size(), 1u);
        EXPECT_EQ(ValueOf(sent.lines[0], "result"), "ended");
        EXPECT_EQ(Number(sent.lines[0], "bytes"), 16 * 2304);

        for (const char *pace : { "", "--realtime " }) {
            ToolRun absurd = folder.Run(std::string("play --timeout 5 ") + pace + plugin + " " +
                                        Quoted("C:\\absurd-open.BAD"), 30000);
            EXPECT_EQ(absurd.exitCode, 0u) << plugin << pace << absurd.errors;
            ASSERT_EQ(absurd.lines.size(), 1u);
            EXPECT_EQ(ValueOf(absurd.lines[0], "result"), "ended");
            EXPECT_EQ(ValueOf(absurd.lines[0], "refused_open"), "2147483632,2,16");
            EXPECT_EQ(ValueOf(absurd.lines[0], "opens"), "0");
        }

        std::string wavPath = folder.File("stray.wav");
        ToolRun after = folder.Run("play --wav " + Quoted(wavPath) + " " + plugin + " " +
                                   Quoted("C:\\write-after-close.BAD"));
        ASSERT_EQ(after.lines.size(), 1u) << after.errors;
        EXPECT_EQ(ValueOf(after.lines[0], "writes_after_close"), "1");
        EXPECT_EQ(Number(after.lines[0], "bytes"), 16 * 2304) << "the stray block is not the track's";
        testhost::WavFile wav;
        ASSERT_TRUE(testhost::ReadWavFile(wavPath, &wav));
        EXPECT_EQ((long long)wav.data.size(), 16 * 2304);
        ToolRun before = folder.Run("play " + plugin + " " + Quoted("C:\\write-before-open.BAD"));
        ASSERT_EQ(before.lines.size(), 1u) << before.errors;
        EXPECT_EQ(ValueOf(before.lines[0], "writes_before_open"), "1");
        EXPECT_EQ(Number(before.lines[0], "bytes"), 16 * 2304);
    }
}

// A module whose description or extension list runs into memory that
// cannot be read before its end: the plug-in's fault, named, never a
// crash of the tool.
TEST(MorvixPlayOutcomes, AnUnterminatedTextIsThePluginsFault)
{
    ToolFolder folder;
    struct Case {
        const char *binary;
        const char *field;
    };
    for (const Case &c : { Case{ "slave_baddescription.dll", "In_Module.description" },
                           Case{ "slave_badextensions.dll", "In_Module.FileExtensions" } }) {
        ToolRun run = folder.Run("exports " + Built(c.binary));
        EXPECT_EQ(run.exitCode, 5u) << c.binary << run.errors;
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_EQ(ValueOf(run.lines[0], "result"), "crash");
        EXPECT_EQ(ValueOf(run.lines[0], "call"), c.field);
        EXPECT_EQ(ValueOf(run.lines[0], "module"), c.binary);
    }
    // A fault in the entry itself is the plug-in's too.
    for (const char *command : { "exports", "play" }) {
        ToolRun run = folder.Run(std::string(command) + " " + Built("slave_entrycrashes.dll") + " " +
                                 Quoted("C:\\good.BAD"));
        EXPECT_EQ(run.exitCode, 5u) << command << run.errors;
        ASSERT_EQ(run.lines.size(), 1u) << command;
        EXPECT_EQ(ValueOf(run.lines[0], "result"), "crash");
        EXPECT_EQ(ValueOf(run.lines[0], "call"), "winampGetInModule2");
        EXPECT_EQ(ValueOf(run.lines[0], "module"), "slave_entrycrashes.dll");
    }
}

// A well-behaved decoder: what the play line tells in numbers.
TEST(MorvixPlayOutcomes, ThePlayLineCountsTheCallsAndThreads)
{
    ToolFolder folder;
    for (const std::string &plugin : BothWays(folder)) {
        ToolRun run = folder.Run("play --check " + plugin + " " + Quoted("C:\\good.BAD"));
        EXPECT_EQ(run.exitCode, 0u) << plugin << run.errors;
        ASSERT_EQ(run.lines.size(), 1u);
        const std::string &line = run.lines[0];
        EXPECT_EQ(ValueOf(line, "result"), "ended");
        EXPECT_GE(Number(line, "play_ms"), 0);
        EXPECT_GE(Number(line, "stop_ms"), 0);
        std::string calls = ValueOf(line, "calls");
        EXPECT_NE(calls.find("\"Output::Open\":1,"), std::string::npos) << calls;
        EXPECT_NE(calls.find("\"Output::Write\":16,"), std::string::npos) << calls;
        EXPECT_NE(calls.find("\"Core::SAAddPCMData\":16,"), std::string::npos) << calls;
        EXPECT_NE(calls.find("\"Core::SetInfo\":1"), std::string::npos) << calls;
        EXPECT_EQ(ValueOf(line, "threads"), "1") << "the decoding thread";
        EXPECT_EQ(ValueOf(line, "threads_after_stop"), "0");
        EXPECT_EQ(ValueOf(line, "ipc_unknown"), "0");
        EXPECT_EQ(ValueOf(line, "checks"), "[]");
    }
}

// info on an endless track (GetFileInfo's length -1) with a title: the
// plug-in answered, it did not refuse the file.
TEST(MorvixPlayOutcomes, InfoOnAnEndlessTrackWithATitleIsAnswered)
{
    ToolFolder folder;
    ToolRun run = folder.Run("info " + Built("slave_misbehaves.dll") + " " + Quoted("C:\\endless-ms-1.BAD"));
    EXPECT_EQ(run.exitCode, 0u) << run.errors;
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(ValueOf(run.lines[0], "result"), "answered");
    EXPECT_EQ(ValueOf(run.lines[0], "length_ms"), "-1");
    EXPECT_EQ(ValueOf(run.lines[0], "title"), "got:C:\\endless-ms-1.BAD");
}
