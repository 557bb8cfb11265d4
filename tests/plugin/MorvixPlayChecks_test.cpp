// The player's rules that a plug-in breaks, in the `checks` field of every
// play line and, with --check, in the exit code (8): each rule with the
// misbehaving slave breaking it, directly and through the relay, and the
// tone plug-in, which breaks none.
#include "MorvixPlayTool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The strings in pace end in a space when they are not empty, because the tests join them directly
// in front of the plug-in's path. The rule and call strings are compared with the output letter
// for letter.
struct RuleCase {
    const char *name;
    const char *track;
    const char *pace;
    const char *rule;
    const char *call;
};

// One track may break more than one rule: after-stop.BAD stands for both call-after-stop and
// thread-after-stop, so its run must list both. The first column becomes part of a test name, so
// it has to be unique and made of letters, digits or underscores.
const RuleCase RuleCases[] = {
    { "WriteOverCanWrite", "C:\\over-canwrite.BAD", "", "write-over-canwrite", "Output::Write" },
    { "WriteBeforeOpen", "C:\\write-before-open.BAD", "", "write-before-open", "Output::Write" },
    { "WriteAfterClose", "C:\\write-after-close.BAD", "", "write-after-close", "Output::Write" },
    { "FormatDiffers", "C:\\reopen-mono-ms400.BAD", "", "format-differs", "Output::Open" },
    { "VisBeforeInit", "C:\\vis-early.BAD", "", "vis-before-init", "Core::SAAddPCMData" },
    { "VisAfterDeInit", "C:\\vis-late.BAD", "", "vis-after-deinit", "Core::SAAddPCMData" },
    { "EndOfTrackTwice", "C:\\eot-twice.BAD", "", "end-of-track-twice", "WM_USER+2" },
    { "EndOfTrackWhilePlaying", "C:\\eot-early-ms1000.BAD", "--realtime ", "end-of-track-while-playing", "WM_USER+2" },
    { "EndOfTrackSent", "C:\\sent-eot.BAD", "", "end-of-track-sent", "WM_USER+2" },
    { "CallAfterStop", "C:\\after-stop.BAD", "", "call-after-stop", "any" },
    { "ThreadAfterStop", "C:\\after-stop.BAD", "", "thread-after-stop", "Input::Stop" },
    { "OutputTimeBack", "C:\\time-back-ms800.BAD", "--realtime ", "output-time-back", "Input::GetOutputTime" },
    { "LengthDiffers", "C:\\length-off.BAD", "", "length-differs", "Input::GetLength" },
    { "SetInfoOutOfRange", "C:\\setinfo-bad.BAD", "", "setinfo-out-of-range", "Core::SetInfo" },
};

// GoogleTest finds this overload through the type's namespace and uses it when it prints a
// parameter; without it a failure would show the struct as raw bytes.
void PrintTo(const RuleCase &rule, std::ostream *out)
{
    *out << rule.name;
}

class MorvixPlayRule : public ::testing::TestWithParam<RuleCase> {};

} // namespace

TEST_P(MorvixPlayRule, IsListedAndFailsTheRunWithCheck)
{
    const RuleCase &rule = GetParam();
    ToolFolder folder;
    // The text stops after "count": so that any number of breaches matches. The first row gives
    // {"rule":"write-over-canwrite","call":"Output::Write","count": and the digits that follow are
    // left open.
    std::string wanted = std::string("{\"rule\":\"") + rule.rule + "\",\"call\":\"" + rule.call + "\",\"count\":";
    for (const std::string &plugin :
         { Built("slave_misbehaves.dll"), Quoted(folder.RelayCopy("in_bad.dll", "slave_misbehaves.dll")) }) {
        // Without --check a broken rule is only reported, so the exit code stays 0 although the
        // line lists it.
        ToolRun listed = folder.Run(std::string("play --timeout 10 ") + rule.pace + plugin + " " + Quoted(rule.track));
        EXPECT_EQ(listed.exitCode, 0u) << plugin << listed.errors;
        // The assertion ends the test here, since reading lines[0] of an empty list would be
        // undefined.
        ASSERT_EQ(listed.lines.size(), 1u) << plugin << listed.errors;
        EXPECT_NE(ValueOf(listed.lines[0], "checks").find(wanted), std::string::npos) << plugin << " "
                                                                                       << listed.lines[0];
        // The same arguments with only --check added, so the change from 0 to 8 comes from that
        // option alone.
        ToolRun checked = folder.Run(std::string("play --check --timeout 10 ") + rule.pace + plugin + " " +
                                     Quoted(rule.track));
        EXPECT_EQ(checked.exitCode, 8u) << plugin << checked.errors;
    }
}

// The last argument names each instance after its row, as in
// IsListedAndFailsTheRunWithCheck/WriteOverCanWrite, instead of by its index.
INSTANTIATE_TEST_SUITE_P(MorvixPlayChecks, MorvixPlayRule, ::testing::ValuesIn(RuleCases),
                         [](const ::testing::TestParamInfo<RuleCase> &info) { return info.param.name; });

// The tone plug-in, in both forms, directly and through the relay, at
// both paces: no rule broken.
TEST(MorvixPlayChecks, TheTonePluginBreaksNoRule)
{
    ToolFolder folder;
    for (const char *binary : { "in_tone.dll", "in_tone_unicode.dll" }) {
        // The relay copy has the same name for both binaries. The second round replaces
        // slave_in_tone.dll, because RelayCopy lets CopyFileW overwrite, and this happens before
        // either form of that round is run.
        for (const std::string &plugin : { Built(binary), Quoted(folder.RelayCopy("in_tone.dll", binary)) }) {
            for (const char *pace : { "", "--realtime " }) {
                ToolRun run = folder.Run(std::string("play --check ") + pace + plugin + " " +
                                         Quoted("C:\\440hz_200ms.tone"));
                EXPECT_EQ(run.exitCode, 0u) << plugin << " " << pace << run.errors;
                ASSERT_EQ(run.lines.size(), 1u);
                EXPECT_EQ(ValueOf(run.lines[0], "checks"), "[]") << run.lines[0];
                EXPECT_EQ(ValueOf(run.lines[0], "threads_after_stop"), "0");
            }
        }
    }
}

// A thread of the plug-in's still running after Quit (the module pinned
// itself, so nothing crashes yet): a line of the run's own, and with
// --check exit 8.
TEST(MorvixPlayChecks, AThreadAfterQuitIsTheRunsFinding)
{
    ToolFolder folder;
    std::string command = "play " + Built("slave_misbehaves.dll") + " " + Quoted("C:\\after-stop-after-quit.BAD");
    ToolRun run = folder.Run(command);
    EXPECT_EQ(run.exitCode, 0u) << run.errors;
    // The first line belongs to the track and the second to the whole run, which can be written
    // only once Quit has returned.
    ASSERT_EQ(run.lines.size(), 2u) << run.errors;
    EXPECT_EQ(ValueOf(run.lines[1], "result"), "quit");
    EXPECT_EQ(ValueOf(run.lines[1], "threads_after_quit"), "1");
    EXPECT_EQ(ValueOf(run.lines[1], "checks"),
              "[{\"rule\":\"thread-after-quit\",\"call\":\"Input::Quit\",\"count\":1}]");
    // Cutting four characters removes "play" and keeps the space after it, so the new command
    // reads play --check followed by the same plug-in and track.
    EXPECT_EQ(folder.Run("play --check" + command.substr(4)).exitCode, 8u);
}
