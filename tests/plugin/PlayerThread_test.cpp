// The player keeps its own thread while the log works on it: the sample
// tone plug-in plays a 2-second track in real time on its own thread,
// behind the relay with every switch on and the log file on, while the
// player's main thread drains its queue and runs a 50 ms timer (the seek
// bar), as the real player does (testhost/TimedPlayer.h).  The bounds
// here catch the fault (a timer that stopped for a second, an end-of-track
// message behind hundreds of wake-ups) on a busy machine; benchmark 6
// measures the figures themselves.
#include "PluginTestSupport.h"

#include "PlayerOutput.h"
#include "TimedPlayer.h"

#include <string>

using testhost::PlayerLoopFigures;
using testhost::PlayerLoopSetup;

namespace {

char gTrack[] = "C:\\Music\\440hz_2000ms.tone";
const int TrackTicks = 2000 / (int)testhost::PlayerTimerMs;

// Plays the track through the relay with every switch on and the log file
// on, the player's timer ticking.
::testing::AssertionResult PlayedWithEverySwitch(PlayerLoopFigures *figures)
{
    PluginHost host("in_tone.dll", "in_tone.dll");
    SwitchOnFrequentCalls(host);
    WritePrivateProfileStringA(("Morvix, " + host.PluginName()).c_str(), "LogFile", "relay.log",
                               (host.Folder() + "plugin.ini").c_str());
    ::testing::AssertionResult loaded = Loaded(host);
    if (!loaded)
        return loaded;
    host.Connect();
    host.Module()->outMod = testhost::RealTimePlayerOutModule();
    host.Init();
    PlayerLoopSetup setup;
    setup.module = host.Module();
    setup.logWindow = host.LogWindow();
    setup.file = gTrack;
    setup.runMs = 20000;
    setup.postedAt = testhost::PlayerOutputEndedAt;
    *figures = testhost::RunPlayerLoop(setup);
    host.Module()->Stop();
    if (!figures->ended)
        return ::testing::AssertionFailure() << "the end-of-track message never came";
    return ::testing::AssertionSuccess();
}

} // namespace

// Without the mend the timer ticked 4 to 29 times of 41, with gaps of over
// a second: a wake-up of the log always waited in the queue, and the
// system makes a timer tick only when no posted message waits.
TEST(PlayerThread, ThePlayersTimerKeepsTickingWhileTheDecoderLogs)
{
    PlayerLoopFigures f;
    ASSERT_TRUE(PlayedWithEverySwitch(&f));
    RecordProperty("Ticks", f.ticks);
    RecordProperty("LongestGapMs", static_cast<int>(f.longestGapMs));
    EXPECT_GE(f.ticks, TrackTicks * 3 / 4) << "of about " << TrackTicks + 1;
    EXPECT_LT(f.longestGapMs, 400.0);
    EXPECT_GT(f.linesShown, 1000u) << "the decoder's records reached the list";
}

// The decoder's end-of-track message is handled soon after its posting,
// with no more than one message of the log's before it.
TEST(PlayerThread, TheEndOfTrackMessageIsNotHeldBehindTheLogsWakeUps)
{
    PlayerLoopFigures f;
    ASSERT_TRUE(PlayedWithEverySwitch(&f));
    RecordProperty("EndOfTrackWaitMs", static_cast<int>(f.endOfTrackWaitMs));
    EXPECT_LE(f.logMessagesAheadOfEndOfTrack, 1);
    EXPECT_GE(f.endOfTrackWaitMs, 0.0);
    EXPECT_LT(f.endOfTrackWaitMs, 100.0);
}

// A wake-up is posted only when none is on its way and no visit of the
// window is due: over a whole track, never more of them than deliveries.
TEST(PlayerThread, NoMoreWakeUpsThanDeliveriesOverATrack)
{
    PlayerLoopFigures f;
    ASSERT_TRUE(PlayedWithEverySwitch(&f));
    RecordProperty("WakeUps", f.wakeUps);
    RecordProperty("Deliveries", f.deliveries);
    EXPECT_GT(f.deliveries, 0);
    EXPECT_LE(f.wakeUps, f.deliveries);
}
