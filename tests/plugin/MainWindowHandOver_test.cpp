// The player's main window reaches the slave before its Init runs, as the
// player fills it in before Init; a player that fills it in later hands it
// over at the first Config, About, IsOurFile, Play or EQSet that comes once
// it is there, before the slave runs that call, and never again after.
#include "PluginTestSupport.h"

#include <vector>

namespace {

const SlaveCall HandOverCalls[] = { SlaveCall::Config, SlaveCall::About, SlaveCall::IsOurFile,
                                    SlaveCall::Play, SlaveCall::EQSet };

bool HandsOver(SlaveCall call)
{
    for (SlaveCall handOver : HandOverCalls) {
        if (call == handOver)
            return true;
    }
    return call == SlaveCall::Init;
}

// The slave's own hMainWindow as its latest call came in.
HWND WindowAtLastCall(const SlaveScript *script)
{
    // Null comes back both when no call has been kept and when the last kept call saw a null
    // window. With three calls kept, the entry read is calls[2].
    int kept = KeptSlaveCalls(script);
    return kept > 0 ? script->calls[kept - 1].hMainWindow : nullptr;
}

// Load, Connect and Init, with the player's window not yet filled in at
// Init; filled in afterwards.
::testing::AssertionResult StartedWithTheWindowLate(PluginHost &host)
{
    ::testing::AssertionResult loaded = Loaded(host);
    if (!loaded)
        return loaded;
    host.Connect();
    host.Module()->hMainWindow = nullptr;
    host.Init();
    host.Module()->hMainWindow = host.MainWindow();
    return ::testing::AssertionSuccess();
}

class HandOver : public ::testing::TestWithParam<SlaveCall> {};

} // namespace

TEST(HandOverAtInit, TheSlavesInitRunsWithThePlayersWindow)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->moduleAtInit.hMainWindow, host.MainWindow());
    EXPECT_EQ(script->calls[0].call, SlaveCall::Init);
    EXPECT_EQ(script->calls[0].hMainWindow, host.MainWindow());
}

// The Init that returns a result, and the Unicode module's Play.
TEST(HandOverAtInit, EveryFormOfInitAndPlayHandsItOver)
{
    const int versions[] = { IN_MODULE_INIT_RESULT_BITS | 0x100, IN_MODULE_UNICODE_BITS | 0x100 };
    for (int version : versions) {
        for (bool late : { false, true }) {
            SCOPED_TRACE(std::to_string(version) + (late ? ", the window filled in after Init" : ""));
            PluginHost host;
            {
                PreloadedSlave preloaded(host);
                ASSERT_NE(preloaded.Script(), nullptr);
                preloaded.Script()->moduleVersion = version;
                ASSERT_TRUE(late ? StartedWithTheWindowLate(host) : Started(host));
            }
            SlaveScript *script = ScriptOf(host);
            ASSERT_NE(script, nullptr);
            EXPECT_EQ(script->moduleAtInit.hMainWindow, late ? nullptr : host.MainWindow());
            if (HasUnicodeTexts(version))
                host.Module()->PlayW(L"C:\\Music\\Wide.scr");
            else
                host.Module()->Play(const_cast<char *>("C:\\Music\\Plain.scr"));
            EXPECT_EQ(WindowAtLastCall(script), host.MainWindow());
        }
    }
}

TEST_P(HandOver, GivesTheSlaveThePlayersWindowBeforeTheSlaveRuns)
{
    PluginHost host;
    ASSERT_TRUE(StartedWithTheWindowLate(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->moduleAtInit.hMainWindow, nullptr);
    EXPECT_EQ(script->module->hMainWindow, nullptr);

    CallThroughModule(*host.Module(), GetParam());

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
    ASSERT_TRUE(StartedWithTheWindowLate(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    for (int index = 0; index < SlaveCallCount; index++) {
        SlaveCall call = static_cast<SlaveCall>(index);
        if (HandsOver(call) || call == SlaveCall::Quit)
            continue;
        CallThroughModule(*host.Module(), call);
        EXPECT_EQ(script->module->hMainWindow, nullptr) << SlaveCallName(call);
    }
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
    ASSERT_EQ(script->module->hMainWindow, host.MainWindow());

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
