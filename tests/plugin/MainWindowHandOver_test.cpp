// The player's main window reaches the slave at the first Config, About,
// IsOurFile or EQSet that comes once the player has filled it in, before
// the slave runs that call, and never again after.
#include "PluginTestSupport.h"

#include <vector>

namespace {

// Both the parameterised test and the loops below read this one list, so a call added here is
// expected to hand the window over and is dropped from the calls that must not.
const SlaveCall HandOverCalls[] = { SlaveCall::Config, SlaveCall::About, SlaveCall::IsOurFile,
                                    SlaveCall::EQSet };

bool HandsOver(SlaveCall call)
{
    for (SlaveCall handOver : HandOverCalls) {
        if (call == handOver)
            return true;
    }
    return false;
}

// The slave's own hMainWindow as its latest call came in.
HWND WindowAtLastCall(const SlaveScript *script)
{
    // Null comes back both when no call has been kept and when the last kept call saw a null
    // window. With three calls kept, the entry read is calls[2].
    int kept = KeptSlaveCalls(script);
    return kept > 0 ? script->calls[kept - 1].hMainWindow : nullptr;
}

class HandOver : public ::testing::TestWithParam<SlaveCall> {};

} // namespace

TEST_P(HandOver, GivesTheSlaveThePlayersWindowBeforeTheSlaveRuns)
{
    // Each parameter gets a host of its own, so each of the four calls is tried as the first that
    // can hand the window over.
    PluginHost host;
    ASSERT_TRUE(Started(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->moduleAtInit.hMainWindow, nullptr) << "Init does not hand the window over";
    EXPECT_EQ(script->module->hMainWindow, nullptr);

    CallThroughModule(*host.Module(), GetParam());

    // This value was recorded as the call came in, so it proves the order; the module read on the
    // next line would look the same if the window arrived only after the slave had run.
    EXPECT_EQ(WindowAtLastCall(script), host.MainWindow());
    EXPECT_EQ(script->module->hMainWindow, host.MainWindow());
}

INSTANTIATE_TEST_SUITE_P(Calls, HandOver, ::testing::ValuesIn(HandOverCalls),
                         [](const ::testing::TestParamInfo<SlaveCall> &info) {
                             return std::string(SlaveCallName(info.param));
                         });

TEST(HandOverRules, NoOtherCallHandsTheWindowOver)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    for (int index = 0; index < SlaveCallCount; index++) {
        SlaveCall call = static_cast<SlaveCall>(index);
        // Init has already run in Started, and Quit frees the slave, whose script and module are
        // still read below.
        if (HandsOver(call) || call == SlaveCall::Init || call == SlaveCall::Quit)
            continue;
        CallThroughModule(*host.Module(), call);
        EXPECT_EQ(script->module->hMainWindow, nullptr) << SlaveCallName(call);
    }
    // A hand-over at the end shows that the player's window was there all along, so the nulls
    // above come from the calls themselves.
    CallThroughModule(*host.Module(), SlaveCall::Config);
    EXPECT_EQ(script->module->hMainWindow, host.MainWindow());
}

TEST(HandOverRules, WhileThePlayersWindowIsNullTheNextCallTriesAgain)
{
    PluginHost host;
    ASSERT_TRUE(Loaded(host));
    host.Connect();
    // Started is not used here because the window has to be cleared between Connect and Init.
    host.Module()->hMainWindow = nullptr;
    host.Init();
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);

    CallThroughModule(*host.Module(), SlaveCall::Config);
    EXPECT_EQ(WindowAtLastCall(script), nullptr);
    EXPECT_EQ(script->module->hMainWindow, nullptr);

    host.Module()->hMainWindow = host.MainWindow();
    // A different call from the one that found null, so the retry is not tied to Config.
    CallThroughModule(*host.Module(), SlaveCall::About);
    EXPECT_EQ(WindowAtLastCall(script), host.MainWindow());
}

TEST(HandOverRules, ALaterChangeOfThePlayersWindowIsNotPassedOn)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    CallThroughModule(*host.Module(), SlaveCall::IsOurFile);
    // The rest means something only once the first window has been handed over, hence an assertion
    // that ends the test.
    ASSERT_EQ(script->module->hMainWindow, host.MainWindow());

    // A real second window, never shown as it lacks WS_VISIBLE, gives a valid handle that differs
    // from the first.
    HWND other = CreateWindowExA(0, "STATIC", "another player window", WS_POPUP, 0, 0, 10, 10,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    host.Module()->hMainWindow = other;
    for (SlaveCall call : HandOverCalls) {
        CallThroughModule(*host.Module(), call);
        EXPECT_EQ(script->module->hMainWindow, host.MainWindow()) << SlaveCallName(call);
    }
    DestroyWindow(other);
}
